#include "services/cloud/Cloud.h"

#include "services/lifetime/ServiceLife.h"

#include <pthread.h>

namespace
{
juce::String trimmedAddress (const juce::var& value)
{
    auto text = value.toString().trim();
    while (text.endsWithChar ('/'))
        text = text.dropLastCharacters (1);
    return text;
}
} // namespace

Cloud::Settings Cloud::readSettings()
{
    return readSettingsFrom (juce::File::getSpecialLocation (juce::File::currentExecutableFile)
                                 .getParentDirectory()
                                 .getChildFile ("TorkaWebHub-cloud.json"));
}

Cloud::Settings Cloud::readSettingsFrom (const juce::File& file)
{
    Settings s;
    if (! file.existsAsFile())
        return s;

    const auto parsed = juce::JSON::parse (file.loadFileAsString());
    auto* object = parsed.getDynamicObject();
    if (object == nullptr)
        return s;

    if (auto id = object->getProperty ("appId").toString().trim(); id.isNotEmpty())
        s.appId = id;
    // Emptiness is judged before the slashes go: an address made only of
    // slashes leaves an empty address, which nothing can reach.
    if (object->getProperty ("serverUrl").toString().trim().isNotEmpty())
        s.serverUrl = trimmedAddress (object->getProperty ("serverUrl"));
    return s;
}

Cloud::Cloud (Settings settings) : Cloud (std::move (settings), Environment {}) {}

Cloud::Cloud (Settings settings, Environment environment)
    : config (std::move (settings)), serverUrl (config.serverUrl), appId (config.appId), env (environment)
{
    ServiceLife::record ("made Cloud");
}

Cloud::~Cloud()
{
    alive->store (false);
    stopping.store (true);
    {
        const juce::ScopedLock sl (streamLock);
        if (activeStream != nullptr)
            activeStream->cancel();
    }
    // The running transfer sees the stop request within a chunk; it is
    // waited for, never killed.
    ServiceLife::emptyPool (pool, "Torka cloud", 20000);
    ServiceLife::record ("stopped Cloud");
}

int Cloud::scaled (int ms) const { return juce::jmax (1, juce::roundToInt (ms * env.timeoutScale)); }

void Cloud::track (juce::WebInputStream* stream)
{
    const juce::ScopedLock sl (streamLock);
    activeStream = stream;
    if (stream != nullptr && stopping.load())
        stream->cancel();
}

void Cloud::run (std::function<void()> job)
{
    pool.addJob ([this, job = std::move (job)]
                 {
                     ::pthread_setname_np (::pthread_self(), "Torka cloud");
                     if (! stopping.load())
                         job();
                 });
}

void Cloud::report (const Progress& progress, double fraction, const juce::String& text)
{
    if (! progress)
        return;
    juce::MessageManager::callAsync ([progress, fraction, text, flag = alive]
                                     {
                                         if (flag->load())
                                             progress (fraction, text);
                                     });
}

void Cloud::answer (const Done& done, const juce::Result& result, const juce::var& value)
{
    juce::MessageManager::callAsync ([done, result, value, flag = alive]
                                     {
                                         if (flag->load() && done)
                                             done (result, value);
                                     });
}

//==============================================================================
void Cloud::listContent (Done done)
{
    run ([this, done = std::move (done)]
         {
             const Query query { { "sort", "-created_date" },
                                 { "limit", "500" },
                                 { "q", juce::JSON::toString (juce::JSON::parse (R"({"published":true})"), true) } };
             const auto response = request ("GET", "/entities/TorkaContent", {}, query);
             if (response.error.isNotEmpty())
                 answer (done, juce::Result::fail (response.error), {});
             else
                 answer (done, juce::Result::ok(), juce::var (itemsFromEntities (response.json)));
         });
}

void Cloud::installContent (const juce::var& item, const juce::File& folder, Done done, Progress progress)
{
    run ([this, item = item.clone(), folder, done = std::move (done), progress = std::move (progress)]
         {
             const auto [result, value] = install (item, folder, progress);
             answer (done, result, value);
         });
}

void Cloud::fetchPreview (const juce::var& item, const juce::File& folder, Done done)
{
    run ([this, item = item.clone(), folder, done = std::move (done)]
         {
             const auto [result, value] = preview (item, folder);
             answer (done, result, value);
         });
}

void Cloud::installMidiTool (const juce::var& definition, const juce::File& folder, Done done, Progress progress)
{
    run ([this, definition = definition.clone(), folder, done = std::move (done), progress = std::move (progress)]
         {
             const auto result = installTool (definition, folder, {}, progress);
             if (result.failed())
             {
                 answer (done, result, {});
                 return;
             }
             const auto id = definition.getProperty ("id", {}).toString();
             auto* object = new juce::DynamicObject();
             object->setProperty ("id", id);
             object->setProperty ("path", folder.getChildFile (id).getFullPathName());
             answer (done, result, juce::var (object));
         });
}

//==============================================================================
juce::Array<juce::var> Cloud::itemsFromEntities (const juce::var& entities)
{
    static const juce::StringArray accepted { "loop", "sample", "song", "plugin", "miditool" };

    juce::Array<juce::var> items;
    auto* list = entities.getArray();
    if (list == nullptr)
        return items;

    for (const auto& entity : *list)
    {
        auto* fields = entity.getDynamicObject();
        if (fields == nullptr)
            continue;

        const auto kind = fields->getProperty ("kind").toString().toLowerCase();
        const auto fileUrl = fields->getProperty ("file_url").toString();
        if (fileUrl.isEmpty() || ! accepted.contains (kind))
            continue;

        // A default stands only for a missing field; a field present with
        // null is empty text.
        auto take = [fields] (const char* name, const juce::var& fallback) -> juce::var
        { return fields->hasProperty (name) ? fields->getProperty (name) : fallback; };
        auto text = [fields] (const char* name, const juce::String& fallback) -> juce::var
        { return fields->hasProperty (name) ? fields->getProperty (name).toString() : fallback; };

        auto* item = new juce::DynamicObject();
        item->setProperty ("id", text ("id", {}));
        item->setProperty ("title", text ("title", "Untitled"));
        item->setProperty ("kind", kind);
        item->setProperty ("description", text ("description", {}));
        item->setProperty ("tags", take ("tags", juce::var (juce::Array<juce::var>())));
        item->setProperty ("bpm", take ("bpm", 0));
        item->setProperty ("key", text ("key", {}));
        item->setProperty ("size", take ("size_bytes", 0));
        item->setProperty ("version", text ("version", "1"));
        item->setProperty ("file_url", fileUrl);
        item->setProperty ("preview_url", text ("preview_url", {}));
        item->setProperty ("tool_id", text ("tool_id", {}));
        item->setProperty ("sha256", text ("sha256", {}).toString().trim().toLowerCase());
        items.add (juce::var (item));
    }
    return items;
}
