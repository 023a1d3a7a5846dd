/* Stand-ins for ONNX Runtime's library, one failure each, for the loader's
   tests: one without OrtGetApiBase, one whose GetApi answers null. */
#include <stddef.h>
#include <stdint.h>

#ifdef VARIANT_NULL_API
typedef struct
{
    const void* (*GetApi) (uint32_t version);
    const char* (*GetVersionString) (void);
} FakeApiBase;

static const void* getApi (uint32_t version)
{
    (void) version;
    return NULL;
}

static const char* versionString (void)
{
    return "0.0.0";
}

static const FakeApiBase base = { getApi, versionString };

__attribute__ ((visibility ("default"))) const FakeApiBase* OrtGetApiBase (void)
{
    return &base;
}
#else
__attribute__ ((visibility ("default"))) int SomethingElse (void)
{
    return 1;
}
#endif
