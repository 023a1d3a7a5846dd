#include "app/resources/HubFiles.h"

#include "app/resources/HubResources.h"

#include <cstring>

namespace velmor
{
HubFile findHubFile (const juce::String& fileName)
{
    const auto wanted = fileName.toStdString();

    for (int i = 0; i < HubResources::namedResourceListSize; ++i)
    {
        if (std::strcmp (HubResources::originalFilenames[i], wanted.c_str()) != 0)
            continue;

        HubFile file;
        file.data = HubResources::getNamedResource (HubResources::namedResourceList[i], file.size);
        if (file.data == nullptr)
            file.size = 0;
        return file;
    }

    return {};
}

HubFile magentaBundle()
{
    HubFile file;
    file.data = MagentaResources::getNamedResource ("magentamusic_js", file.size);
    if (file.data == nullptr)
        file.size = 0;
    return file;
}

juce::Image hubPicture (const juce::String& fileName)
{
    if (auto file = findHubFile (fileName))
        return juce::ImageFileFormat::loadFrom (file.data, (size_t) file.size);

    return {};
}

juce::String mimeTypeOf (const juce::String& pathOrName)
{
    const auto extension = pathOrName.fromLastOccurrenceOf (".", false, false).toLowerCase();

    if (extension == "html") return "text/html";
    if (extension == "css") return "text/css";
    if (extension == "js") return "text/javascript";
    if (extension == "svg") return "image/svg+xml";
    if (extension == "png") return "image/png";
    if (extension == "json") return "application/json";
    if (extension == "md") return "text/plain";
    return "application/octet-stream";
}
} // namespace velmor
