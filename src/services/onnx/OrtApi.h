#pragma once

// Velmor's own declarations of the part of ONNX Runtime's C API that it
// calls. The library is loaded at run time (OnnxRuntime) and reached only
// through the table that OrtGetApiBase hands out; the table's slots are listed
// here in the library's order, those Velmor doesn't call as placeholders.

#include <cstddef>
#include <cstdint>

extern "C"
{
struct OrtEnv;
struct OrtStatus;
struct OrtMemoryInfo;
struct OrtSession;
struct OrtValue;
struct OrtRunOptions;
struct OrtTensorTypeAndShapeInfo;
struct OrtSessionOptions;
struct OrtAllocator;

enum OrtLoggingLevel
{
    ORT_LOGGING_LEVEL_VERBOSE = 0,
    ORT_LOGGING_LEVEL_INFO = 1,
    ORT_LOGGING_LEVEL_WARNING = 2,
    ORT_LOGGING_LEVEL_ERROR = 3,
    ORT_LOGGING_LEVEL_FATAL = 4
};

enum GraphOptimizationLevel
{
    ORT_DISABLE_ALL = 0,
    ORT_ENABLE_BASIC = 1,
    ORT_ENABLE_EXTENDED = 2,
    ORT_ENABLE_ALL = 99
};

enum OrtAllocatorType
{
    OrtInvalidAllocator = -1,
    OrtDeviceAllocator = 0,
    OrtArenaAllocator = 1
};

enum OrtMemType
{
    OrtMemTypeCPUInput = -2,
    OrtMemTypeCPUOutput = -1,
    OrtMemTypeDefault = 0
};

enum ONNXTensorElementDataType
{
    ONNX_TENSOR_ELEMENT_DATA_TYPE_UNDEFINED = 0,
    ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT = 1
};

// The API version Velmor asks for (ONNX Runtime 1.20 and newer offer it).
constexpr uint32_t velmorOrtApiVersion = 20;

struct OrtApi
{
    OrtStatus* (*CreateStatus) (int code, const char* message);                                    // 0
    void* unused1;                                                                                 // 1 GetErrorCode
    const char* (*GetErrorMessage) (const OrtStatus* status);                                      // 2
    OrtStatus* (*CreateEnv) (OrtLoggingLevel level, const char* logId, OrtEnv** out);               // 3
    void* unused4to6[3];
    OrtStatus* (*CreateSession) (const OrtEnv* env, const char* modelPath,
                                 const OrtSessionOptions* options, OrtSession** out);              // 7
    OrtStatus* (*CreateSessionFromArray) (const OrtEnv* env, const void* modelData, size_t modelDataLength,
                                          const OrtSessionOptions* options, OrtSession** out);     // 8
    OrtStatus* (*Run) (OrtSession* session, const OrtRunOptions* runOptions,
                       const char* const* inputNames, const OrtValue* const* inputs, size_t inputCount,
                       const char* const* outputNames, size_t outputCount, OrtValue** outputs);    // 9
    OrtStatus* (*CreateSessionOptions) (OrtSessionOptions** out);                                   // 10
    void* unused11to22[12];
    OrtStatus* (*SetSessionGraphOptimizationLevel) (OrtSessionOptions* options,
                                                    GraphOptimizationLevel level);                  // 23
    OrtStatus* (*SetIntraOpNumThreads) (OrtSessionOptions* options, int threads);                   // 24
    void* unused25to29[5];
    OrtStatus* (*SessionGetInputCount) (const OrtSession* session, size_t* out);                    // 30
    OrtStatus* (*SessionGetOutputCount) (const OrtSession* session, size_t* out);                   // 31
    void* unused32to35[4];
    OrtStatus* (*SessionGetInputName) (const OrtSession* session, size_t index,
                                       OrtAllocator* allocator, char** out);                        // 36
    OrtStatus* (*SessionGetOutputName) (const OrtSession* session, size_t index,
                                        OrtAllocator* allocator, char** out);                       // 37
    void* unused38;
    OrtStatus* (*CreateRunOptions) (OrtRunOptions** out);                                           // 39
    void* unused40to45[6];
    OrtStatus* (*RunOptionsSetTerminate) (OrtRunOptions* options);                                  // 46
    OrtStatus* (*RunOptionsUnsetTerminate) (OrtRunOptions* options);                                // 47
    void* unused48;
    OrtStatus* (*CreateTensorWithDataAsOrtValue) (const OrtMemoryInfo* info, void* data, size_t dataLength,
                                                  const int64_t* shape, size_t shapeLength,
                                                  ONNXTensorElementDataType type, OrtValue** out);  // 49
    void* unused50;
    OrtStatus* (*GetTensorMutableData) (OrtValue* value, void** out);                                // 51
    void* unused52to59[8];
    OrtStatus* (*GetTensorElementType) (const OrtTensorTypeAndShapeInfo* info,
                                        ONNXTensorElementDataType* out);                            // 60
    OrtStatus* (*GetDimensionsCount) (const OrtTensorTypeAndShapeInfo* info, size_t* out);          // 61
    void* unused62to63[2];
    OrtStatus* (*GetTensorShapeElementCount) (const OrtTensorTypeAndShapeInfo* info, size_t* out);  // 64
    OrtStatus* (*GetTensorTypeAndShape) (const OrtValue* value, OrtTensorTypeAndShapeInfo** out);   // 65
    void* unused66to68[3];
    OrtStatus* (*CreateCpuMemoryInfo) (OrtAllocatorType type, OrtMemType memType, OrtMemoryInfo** out); // 69
    void* unused70to75[6];
    OrtStatus* (*AllocatorFree) (OrtAllocator* allocator, void* pointer);                           // 76
    void* unused77;
    OrtStatus* (*GetAllocatorWithDefaultOptions) (OrtAllocator** out);                              // 78
    void* unused79to91[13];
    void (*ReleaseEnv) (OrtEnv* object);                                                            // 92
    void (*ReleaseStatus) (OrtStatus* object);                                                      // 93
    void (*ReleaseMemoryInfo) (OrtMemoryInfo* object);                                              // 94
    void (*ReleaseSession) (OrtSession* object);                                                    // 95
    void (*ReleaseValue) (OrtValue* object);                                                        // 96
    void (*ReleaseRunOptions) (OrtRunOptions* object);                                              // 97
    void* unused98;
    void (*ReleaseTensorTypeAndShapeInfo) (OrtTensorTypeAndShapeInfo* object);                      // 99
    void (*ReleaseSessionOptions) (OrtSessionOptions* object);                                      // 100
    void* unused101to129[29];
    OrtStatus* (*AddSessionConfigEntry) (OrtSessionOptions* options, const char* key, const char* value); // 130
};

struct OrtApiBase
{
    const OrtApi* (*GetApi) (uint32_t version);
    const char* (*GetVersionString)();
};

using OrtGetApiBaseFunction = const OrtApiBase* (*)();
}

static_assert (offsetof (OrtApi, GetErrorMessage) == 2 * sizeof (void*));
static_assert (offsetof (OrtApi, CreateSession) == 7 * sizeof (void*));
static_assert (offsetof (OrtApi, CreateSessionOptions) == 10 * sizeof (void*));
static_assert (offsetof (OrtApi, SetSessionGraphOptimizationLevel) == 23 * sizeof (void*));
static_assert (offsetof (OrtApi, SessionGetInputCount) == 30 * sizeof (void*));
static_assert (offsetof (OrtApi, SessionGetInputName) == 36 * sizeof (void*));
static_assert (offsetof (OrtApi, CreateRunOptions) == 39 * sizeof (void*));
static_assert (offsetof (OrtApi, RunOptionsSetTerminate) == 46 * sizeof (void*));
static_assert (offsetof (OrtApi, CreateTensorWithDataAsOrtValue) == 49 * sizeof (void*));
static_assert (offsetof (OrtApi, GetTensorMutableData) == 51 * sizeof (void*));
static_assert (offsetof (OrtApi, GetTensorElementType) == 60 * sizeof (void*));
static_assert (offsetof (OrtApi, GetTensorShapeElementCount) == 64 * sizeof (void*));
static_assert (offsetof (OrtApi, CreateCpuMemoryInfo) == 69 * sizeof (void*));
static_assert (offsetof (OrtApi, AllocatorFree) == 76 * sizeof (void*));
static_assert (offsetof (OrtApi, GetAllocatorWithDefaultOptions) == 78 * sizeof (void*));
static_assert (offsetof (OrtApi, ReleaseEnv) == 92 * sizeof (void*));
static_assert (offsetof (OrtApi, ReleaseSessionOptions) == 100 * sizeof (void*));
static_assert (offsetof (OrtApi, AddSessionConfigEntry) == 130 * sizeof (void*));
