// Stand-in for the Magenta.js browser build (scripts/setup installs the real one).
