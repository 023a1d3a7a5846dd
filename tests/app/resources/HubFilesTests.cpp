#include "app/resources/HubFiles.h"
#include "app/resources/HubResources.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
TEST (HubResources, NamesFollowTheFileNamesInListOrder)
{
    ASSERT_EQ (HubResources::namedResourceListSize, 65);
    EXPECT_STREQ (HubResources::originalFilenames[0], "index.html");
    EXPECT_STREQ (HubResources::originalFilenames[64], "velmor_icon.png");

    const struct
    {
        const char* fileName;
        const char* resourceName;
    } cases[] = {
        { "index.html", "index_html" },
        { "hub-core.js", "hubcore_js" },
        { "torka logo.png", "torka_logo_png" },
        { "opensheetmusicdisplay.min.js", "opensheetmusicdisplay_min_js" },
        { "hub-sampling-blob.js", "hubsamplingblob_js" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.fileName);
        int index = -1;
        for (int i = 0; i < HubResources::namedResourceListSize; ++i)
            if (std::strcmp (HubResources::originalFilenames[i], c.fileName) == 0)
                index = i;
        ASSERT_GE (index, 0);
        EXPECT_STREQ (HubResources::namedResourceList[index], c.resourceName);
        EXPECT_STREQ (HubResources::getNamedResourceOriginalFilename (c.resourceName), c.fileName);
    }
}

TEST (HubResources, LookUpByResourceNameAndByFileName)
{
    int size = -1;
    const auto* script = HubResources::getNamedResource ("hubcore_js", size);
    ASSERT_NE (script, nullptr);
    EXPECT_GT (size, 0);
    EXPECT_TRUE (juce::String::fromUTF8 (script, size).contains ("window.Hub = Hub"));

    const auto byFileName = velmor::findHubFile ("hub-core.js");
    EXPECT_EQ (byFileName.data, script);
    EXPECT_EQ (byFileName.size, size);

    for (const char* missing : { "hub-core.js", "", "HUBCORE_JS", "\xc3\xa9" })
    {
        SCOPED_TRACE (missing);
        size = -1;
        EXPECT_EQ (HubResources::getNamedResource (missing, size), nullptr);
        EXPECT_EQ (size, 0);
    }
    size = -1;
    EXPECT_EQ (HubResources::getNamedResource (nullptr, size), nullptr);
    EXPECT_EQ (size, 0);
    EXPECT_EQ (HubResources::getNamedResourceOriginalFilename ("nothing_here"), nullptr);
    EXPECT_EQ (HubResources::getNamedResourceOriginalFilename (nullptr), nullptr);

    EXPECT_FALSE (velmor::findHubFile ("Hub-core.js"));
    EXPECT_FALSE (velmor::findHubFile ("Index.html"));
    EXPECT_FALSE (velmor::findHubFile ("torka%20logo.png"));
    EXPECT_TRUE (velmor::findHubFile ("torka logo.png"));
    EXPECT_TRUE (velmor::findHubFile ("index.html"));
}

TEST (HubResources, PicturesHaveTheirSizes)
{
    const struct
    {
        const char* name;
        int width, height;
    } cases[] = { { "torka logo.png", 433, 171 }, { "Velmor.png", 644, 196 }, { "velmor_icon.png", 256, 256 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto picture = velmor::hubPicture (c.name);
        ASSERT_TRUE (picture.isValid());
        EXPECT_EQ (picture.getWidth(), c.width);
        EXPECT_EQ (picture.getHeight(), c.height);
    }
    EXPECT_FALSE (velmor::hubPicture ("missing.png").isValid());
}

TEST (MimeTypeOf, GoesByTheLowerCasedExtension)
{
    const struct
    {
        const char* path;
        const char* type;
    } cases[] = {
        { "index.html", "text/html" },
        { "/a/hub.css", "text/css" },
        { "jspdf.umd.min.JS", "text/javascript" },
        { "x.svg", "image/svg+xml" },
        { "torka logo.png", "image/png" },
        { "panel.json", "application/json" },
        { "velmor_guide.md", "text/plain" },
        { "page.htm", "application/octet-stream" },
        { "photo.jpg", "application/octet-stream" },
        { "notes.txt", "application/octet-stream" },
        { "module.wasm", "application/octet-stream" },
        { "README", "application/octet-stream" },
        { "html", "text/html" },
        { "folder.d/readme", "application/octet-stream" },
        { "name.", "application/octet-stream" },
        { "", "application/octet-stream" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (velmor::mimeTypeOf (c.path), c.type) << c.path;
}
} // namespace
