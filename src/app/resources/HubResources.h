#pragma once

// The hub page's embedded files: the page, its styles and scripts, the phone
// remote's page, the guide and the pictures. Generated at build time from
// resources/hub by scripts/embed-resources, in the list order of
// src/app/CMakeLists.txt.
namespace HubResources
{
// The resource names ("hubcore_js" for hub-core.js) and the file names, in list order.
extern const char* namedResourceList[];
extern const char* originalFilenames[];
extern const int namedResourceListSize;

// The bytes of the entry with this resource name and their count, or nullptr
// and 0. Matches by the name's hash alone.
const char* getNamedResource (const char* resourceNameUTF8, int& dataSizeInBytes);

// The file name of the entry with exactly this resource name, or nullptr.
const char* getNamedResourceOriginalFilename (const char* resourceNameUTF8);
} // namespace HubResources

// The Magenta.js bundle, a group of its own (resources/magenta).
namespace MagentaResources
{
extern const char* namedResourceList[];
extern const char* originalFilenames[];
extern const int namedResourceListSize;
const char* getNamedResource (const char* resourceNameUTF8, int& dataSizeInBytes);
const char* getNamedResourceOriginalFilename (const char* resourceNameUTF8);
} // namespace MagentaResources
