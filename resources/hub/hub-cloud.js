// The Torka account: the button at the right of the header and the account
// window, both drawn from "account". Signing in happens in the web browser;
// the page only asks for it ("accountSignIn"), cancels the wait, signs out,
// buys credits and asks for a fresh check.
(function () {
  "use strict";
  const { el } = Hub;

  let account = null;
  let button = null;
  let windowed = null;   // { dialog, body, email }
  let typedEmail = null;

  function state() { return account || {}; }

  function creditsText(credits) {
    const n = Number(credits);
    if (!Number.isFinite(n) || n < 0) return "";
    return n === 1 ? "1 credit" : n + " credits";
  }

  // What the header button says, by the account's state.
  function buttonText(a) {
    if (a.signedIn) {
      const credits = creditsText(a.credits);
      return String(a.email || "Signed in") + (credits ? " · " + credits : "");
    }
    if (a.waiting) return "Waiting for sign-in…";
    if (a.busy) return "Opening…";
    return a.configured === false ? "Account" : "Sign in";
  }

  function drawButton() {
    if (!button) return;
    const a = state();
    button.textContent = buttonText(a);
    button.title = String(a.statusText || "");
    button.className = "account-button status-" + String(a.status || "none")
      + (a.signedIn ? " signed-in" : "") + (a.waiting ? " waiting" : "") + (a.busy ? " busy" : "");
  }

  function action(label, run, primary, name) {
    const b = el("button", { class: (primary ? "primary " : "") + "account-" + name, text: label, dataset: { action: name } });
    b.addEventListener("click", run);
    return b;
  }

  function signIn(buy) {
    const email = windowed && windowed.email ? windowed.email.value.trim() : String(state().lastEmail || "");
    Hub.send("accountSignIn", { email, buy: !!buy });
  }

  function drawWindow(message, error) {
    if (!windowed) return;
    const a = state();
    windowed.email = null;
    const parts = [el("div", { class: "account-status status-" + String(a.status || "none") },
      el("span", { class: "account-dot" }), el("span", { text: String(a.statusText || "") }))];
    if (a.signedIn) {
      parts.push(el("div", { class: "account-who" }, "Signed in as ", el("strong", { text: String(a.email || "") })));
      const credits = creditsText(a.credits);
      parts.push(el("div", { class: "account-credits", text: credits || "Credits: not known yet" }));
      parts.push(el("div", { class: "account-actions" },
        action("Buy credits", () => Hub.send("accountBuy"), true, "buy"),
        action("Check again", () => Hub.send("accountCheck"), false, "check"),
        action("Sign out", () => Hub.send("accountSignOut"), false, "signout")));
    } else if (a.waiting) {
      parts.push(el("p", { text: "Finish signing in on Torka's page in your web browser. This window updates by itself." }));
      parts.push(el("div", { class: "account-actions" }, action("Cancel", () => Hub.send("accountSignInCancel"), false, "cancel")));
    } else if (a.busy) {
      parts.push(el("p", { text: "Opening Torka's sign-in page in your web browser…" }));
    } else {
      parts.push(el("p", { text: "Your Torka account carries your credits for the AI assistant, voice control and the phone remote. You sign in on Torka's site; no password is typed here." }));
      const email = el("input", { type: "email", class: "account-email", placeholder: "E-mail (optional)", "aria-label": "E-mail",
        value: typedEmail !== null ? typedEmail : String(a.lastEmail || "") });
      email.addEventListener("input", () => { typedEmail = email.value; });
      email.addEventListener("keydown", (e) => {
        if (e.key === "Enter" && !(a.configured === false || a.siteAvailable === false)) { e.preventDefault(); e.stopPropagation(); signIn(false); }
      });
      windowed.email = email;
      parts.push(el("label", { class: "field" }, el("span", { text: "E-mail" }), email));
      const setUp = !(a.configured === false || a.siteAvailable === false);
      const signInButton = action("Sign in", () => signIn(false), true, "signin");
      const buyButton = action("Buy credits", () => Hub.send("accountBuy"), false, "buy");
      signInButton.disabled = buyButton.disabled = !setUp;
      parts.push(el("div", { class: "account-actions" }, signInButton, buyButton,
        action("Check again", () => Hub.send("accountCheck"), false, "check")));
      if (!setUp) parts.push(el("p", { class: "account-note", text: "Signing in isn't set up in this build yet." }));
    }
    if (a.computer) parts.push(el("div", { class: "account-computer", text: "This computer: " + String(a.computer) }));
    if (message) parts.push(el("div", { class: "account-message", role: "status", text: String(message) }));
    if (error) parts.push(el("div", { class: "account-error", role: "alert", text: String(error) }));
    windowed.body.replaceChildren(...parts);
  }

  function openWindow() {
    if (windowed) return;
    const body = el("div", { class: "account-body" });
    windowed = { body, email: null };
    typedEmail = null;
    windowed.dialog = Hub.dialog({
      name: "account-window",
      title: "Torka account",
      content: [body],
      buttons: [{ label: "Close", action: "close" }],
      onClose: () => { windowed = null; },
    });
    drawWindow("", "");
    const first = body.querySelector("input, button.primary");
    if (first) first.focus();
  }

  Hub.on("account", (next) => {
    account = next && typeof next === "object" ? next : {};
    drawButton();
    const message = String(account.message || ""), error = String(account.error || "");
    if (windowed) drawWindow(message, error);
    else {
      if (error) Hub.toast(error, "notice");
      if (message) Hub.toast(message);
    }
  });

  Hub.on("ready", () => {
    const header = document.getElementById("hub-header");
    if (!header || button) return;
    button = el("button", { class: "account-button", text: "Sign in" });
    button.addEventListener("click", openWindow);
    button.addEventListener("keydown", (e) => { if (e.key === "Enter" || e.key === " ") e.stopPropagation(); });
    header.append(button);
    drawButton();
  });

  Hub.command("account", openWindow);
  Hub.command("accountSignIn", () => { openWindow(); if (!state().signedIn && !state().busy && !state().waiting) signIn(false); });
  Hub.command("accountSignOut", () => Hub.send("accountSignOut"));
  Hub.command("buyCredits", () => Hub.send("accountBuy"));

  Hub.cloud = { account: state, open: openWindow };
})();
