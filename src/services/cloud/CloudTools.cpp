#include "services/cloud/Cloud.h"

#include "platform/FileNames.h"

namespace
{
// A tool definition is small; anything larger is not read.
constexpr juce::int64 maxDefinitionBytes = 4 * 1024 * 1024;

bool isNameOf (const juce::String& text, int longest, const char* allowed)
{
    return text.isNotEmpty() && text.length() <= longest && ! text.startsWithChar ('.') && text.containsOnly (allowed);
}

juce::var readDefinition (const juce::File& file)
{
    if (! file.existsAsFile() || file.getSize() > maxDefinitionBytes)
        return {};
    return juce::JSON::parse (file.loadFileAsString());
}

// The package's own "tool.json" (the root entry of exactly that name).
juce::var definitionInPackage (const juce::File& package)
{
    juce::ZipFile zip (package);
    const int index = zip.getIndexOfFileName ("tool.json", false);
    const auto* entry = zip.getEntry (index);
    if (entry == nullptr || entry->uncompressedSize > maxDefinitionBytes)
        return {};
    std::unique_ptr<juce::InputStream> in (zip.createStreamForEntry (index));
    if (in == nullptr)
        return {};
    juce::MemoryBlock bytes;
    in->readIntoMemoryBlock (bytes, maxDefinitionBytes);
    return juce::JSON::parse (bytes.toString());
}
} // namespace

bool Cloud::isValidToolId (const juce::String& id)
{
    return isNameOf (id, 64, "abcdefghijklmnopqrstuvwxyz0123456789._-");
}

bool Cloud::isValidWeightName (const juce::String& name)
{
    return isNameOf (name, 120, "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._-");
}

std::pair<juce::Result, juce::var> Cloud::installToolItem (const juce::var& item, const juce::File& dir,
                                                           const juce::String& name, const juce::String& ext,
                                                           const Progress& progress)
{
    if (ext != ".json" && ext != ".zip")
        return { juce::Result::fail ("That MIDI tool isn't a definition or a package Velmor can use."), {} };

    report (progress, 0.0, "Downloading " + name);

    const auto downloaded = dir.getChildFile (juce::Uuid().toString() + ext);
    const bool isPackage = ext == ".zip";
    Check check;
    if (isPackage)
    {
        // A package carries code for the page: only with its digest, or
        // straight from the store.
        check.sha256 = item.getProperty ("sha256", {}).toString();
        check.storeOnly = true;
    }

    juce::String error;
    if (! download (item.getProperty ("file_url", {}).toString(), downloaded, error, check))
        return { juce::Result::fail (error.replace (downloaded.getFileName(), name + ext)), {} };

    auto definition = isPackage ? definitionInPackage (downloaded) : readDefinition (downloaded);
    if (auto* fields = definition.getDynamicObject())
    {
        if (const auto toolId = item.getProperty ("tool_id", {}).toString(); toolId.isNotEmpty())
            fields->setProperty ("id", toolId);
        auto* itemFields = item.getDynamicObject();
        fields->setProperty ("version", itemFields != nullptr && itemFields->hasProperty ("version")
                                            ? itemFields->getProperty ("version").toString()
                                            : juce::String ("1"));
    }

    const auto result = installTool (definition, dir, isPackage ? downloaded : juce::File(), progress);
    downloaded.deleteFile();
    if (result.failed())
        return { result, {} };

    auto* answer = new juce::DynamicObject();
    answer->setProperty ("path", dir.getChildFile (definition.getProperty ("id", {}).toString()).getFullPathName());
    return { juce::Result::ok(), juce::var (answer) };
}

juce::Result Cloud::installTool (const juce::var& definition, const juce::File& folder, const juce::File& package,
                                 const Progress& progress)
{
    auto* given = definition.getDynamicObject();
    if (given == nullptr)
        return juce::Result::fail ("That MIDI tool's definition couldn't be read.");

    const auto id = given->getProperty ("id").toString();
    const auto title = given->getProperty ("title").toString();
    if (! isValidToolId (id))
        return juce::Result::fail ("That MIDI tool has no proper id.");

    folder.createDirectory();
    const auto staging = folder.getChildFile (id + "~download");
    const auto model = staging.getChildFile ("model");
    staging.deleteRecursively();
    model.createDirectory();

    auto fail = [&staging] (const juce::String& sentence)
    {
        staging.deleteRecursively();
        return juce::Result::fail (sentence);
    };

    const bool isPackage = package.existsAsFile();
    if (isPackage)
    {
        if (unpackSong (package, staging).failed())
            return fail ("The MIDI tool's package couldn't be opened.");
        if (! model.getChildFile ("weights_manifest.json").existsAsFile())
            return fail ("The MIDI tool's package has no model in it.");
    }
    else
    {
        auto checkpoint = given->getProperty ("checkpoint").toString();
        while (checkpoint.endsWithChar ('/'))
            checkpoint = checkpoint.dropLastCharacters (1);
        // https, or plain http to this machine only.
        const bool secure = checkpoint.startsWithIgnoreCase ("https://") || checkpoint.startsWithIgnoreCase ("http://");
        if (! secure || ! isAllowedAddress (checkpoint))
            return fail ("That MIDI tool doesn't say where its model is.");

        report (progress, 0.0, "Downloading " + title);

        juce::String error;
        if (! download (checkpoint + "/config.json", model.getChildFile ("config.json"), error)
            && given->getProperty ("model").toString() != "Coconet")
            return fail (error);

        const auto manifestFile = model.getChildFile ("weights_manifest.json");
        if (! download (checkpoint + "/weights_manifest.json", manifestFile, error))
            return fail (error);

        juce::StringArray names;
        const auto manifest = readDefinition (manifestFile);
        if (auto* groups = manifest.getArray())
            for (const auto& group : *groups)
            {
                const auto paths = group.getProperty ("paths", {});
                if (auto* list = paths.getArray())
                    for (const auto& path : *list)
                        names.add (path.toString());
            }

        if (names.isEmpty())
            return fail ("The model's manifest lists no weights.");
        for (const auto& name : names)
            if (! isValidWeightName (name))
                return fail ("The model's manifest names a file Velmor won't write.");

        const int n = names.size();
        for (int i = 0; i < n; ++i)
        {
            if (internetBlocked.load())
                return fail ("The internet is blocked.");
            report (progress, (double) (i + 1) / (double) (n + 1), "Downloading " + title);
            if (! download (checkpoint + "/" + names[i], model.getChildFile (names[i]), error))
                return fail (error);
        }
    }

    auto installed = definition.clone();
    if (isPackage)
    {
        const auto own = readDefinition (staging.getChildFile ("tool.json"));
        if (auto* fields = own.getDynamicObject())
        {
            const auto packageVersion = fields->getProperty ("version").toString();
            const auto givenVersion = given->getProperty ("version").toString();
            installed = own;
            fields->setProperty ("id", id);
            fields->setProperty ("version", givenVersion.isNotEmpty() ? givenVersion
                                            : packageVersion.isNotEmpty() ? packageVersion
                                                                          : juce::String ("1"));
        }
    }
    installed.getDynamicObject()->setProperty ("installed", juce::Time::getCurrentTime().toISO8601 (true));

    if (! staging.getChildFile ("tool.json").replaceWithText (juce::JSON::toString (installed, false, 15), false, false, "\r\n"))
        return fail ("Couldn't write the MIDI tool into " + folder.getFullPathName());

    // The working tool is moved aside, not deleted, until the new one stands
    // in its place; a failed move puts it back.
    if (! replaceFolder (staging, folder.getChildFile (id)))
        return fail ("Couldn't put the MIDI tool into " + folder.getFullPathName());

    report (progress, 1.0, "Installed " + title);
    return juce::Result::ok();
}
