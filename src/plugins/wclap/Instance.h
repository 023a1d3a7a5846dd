#pragma once

// One opened WCLAP module (InstanceGroup) and its wasm instances (Instance):
// compiling and checking the module, starting instances with WASI and the
// shared memory, reading and writing the plugin's memory, and calling plugin
// functions by function-table index under the time budget. Failures latch in
// the group (the first one stays, later ones are printed) and calls answer 0.

#include <wasmtime.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

namespace wclap
{
class InstanceGroup;

// A plugin address handed to callPointer: passed as i32 or i64 by the
// memory's width.
struct Addr
{
    uint64_t value = 0;
};

// Host caps on what a plugin's sizes may ask of the host.
inline constexpr uint64_t maxHostCopy = 256ull << 20; // one copy between host and plugin memory

class Instance
{
public:
    explicit Instance (InstanceGroup& group);
    ~Instance();

    Instance (const Instance&) = delete;
    Instance& operator= (const Instance&) = delete;

    bool start();
    bool findClapEntry();
    bool wasiInit();
    // The one-time start of the group's main instance: the clap_entry address, or 0.
    uint64_t init();
    // Calls the plugin's malloc; 0 on failure.
    uint64_t malloc (uint64_t size);
    void runThread (int id, uint64_t startArgument);

    // The host address of length bytes at address, or null when the range
    // doesn't fit the memory. An address running past the end is moved back
    // so that the range ends at the memory's last byte.
    uint8_t* view (uint64_t address, uint64_t length);
    bool write (uint64_t address, const void* data, uint64_t length);
    // Copies length bytes out; false (and out zeroed) when the view is null.
    bool read (uint64_t address, void* out, uint64_t length);
    uint64_t readPointer (uint64_t address);
    // Text at address up to its first zero byte, at most limit bytes.
    std::string readText (uint64_t address, size_t limit);

    template <typename T>
    T readElement (uint64_t array, uint64_t index)
    {
        static_assert (std::is_trivially_copyable_v<T>);
        T value;
        std::memset (&value, 0, sizeof (T));
        uint64_t offset = 0;
        if (__builtin_mul_overflow (index, (uint64_t) sizeof (T), &offset)
            || __builtin_add_overflow (array, offset, &offset))
            return value;
        if (const auto* v = view (offset, sizeof (T)))
            std::memcpy (&value, v, sizeof (T));
        return value;
    }

    uint64_t memorySize();
    void armDeadline();

    // Calls the function at that table index with the arguments placed in
    // the slots; the result comes back in slot 0 (0 after a failure).
    void callIndirect (uint64_t functionIndex, wasmtime_val_raw_t* slots, size_t slotCount);

    // Reads the function index stored at address and calls it.
    template <typename R, typename... Args>
    R callPointer (uint64_t functionPointerAddress, Args... args)
    {
        wasmtime_val_raw_t slots[sizeof...(Args) > 0 ? sizeof...(Args) : 1];
        std::memset (slots, 0, sizeof (slots));
        if (view (functionPointerAddress, pointerWidth()) == nullptr)
            return R();
        const auto index = readPointer (functionPointerAddress);
        size_t i = 0;
        (placeSlot (slots[i++], args), ...);
        callIndirect (index, slots, sizeof...(Args));
        if constexpr (std::is_same_v<R, bool>)
            return (uint32_t) slots[0].i32 != 0;
        else if constexpr (std::is_same_v<R, uint32_t> || std::is_same_v<R, int32_t>)
            return (R) slots[0].i32;
        else if constexpr (std::is_same_v<R, Addr>)
            return Addr { is64() ? (uint64_t) slots[0].i64 : (uint64_t) (uint32_t) slots[0].i32 };
        else if constexpr (std::is_same_v<R, double>)
            return slots[0].f64;
        else if constexpr (std::is_same_v<R, void>)
            return;
        else
            static_assert (sizeof (R) == 0, "unsupported result type");
    }

    void placeSlot (wasmtime_val_raw_t& slot, Addr a) const
    {
        if (is64())
            slot.i64 = (int64_t) a.value;
        else
            slot.i32 = (int32_t) (uint32_t) a.value;
    }
    void placeSlot (wasmtime_val_raw_t& slot, bool b) const { slot.i32 = b ? 1 : 0; }
    void placeSlot (wasmtime_val_raw_t& slot, uint32_t v) const { slot.i32 = (int32_t) v; }
    void placeSlot (wasmtime_val_raw_t& slot, int32_t v) const { slot.i32 = v; }
    void placeSlot (wasmtime_val_raw_t& slot, uint64_t v) const { slot.i64 = (int64_t) v; }
    void placeSlot (wasmtime_val_raw_t& slot, int64_t v) const { slot.i64 = v; }
    void placeSlot (wasmtime_val_raw_t& slot, double v) const { slot.f64 = v; }

    bool is64() const;
    uint64_t pointerWidth() const { return is64() ? 8 : 4; }
    uint64_t clapEntry() const { return entry; }
    uint64_t functionTableSize();

    InstanceGroup& group;
    std::recursive_mutex lock;
    wasmtime_store_t* store = nullptr;
    wasmtime_linker_t* linker = nullptr;
    wasmtime_context_t* context = nullptr;
    wasmtime_memory_t memory {};
    bool hasOwnMemory = false;
    wasmtime_table_t functionTable {};
    bool hasFunctionTable = false;
    wasmtime_func_t mallocFunction {};
    bool hasMalloc = false;
    std::atomic<uint8_t> stopRequested { 0 };
    uint64_t entry = 0;

private:
    wasmtime_instance_t instance {};
    bool instantiated = false;
    bool getExport (const char* name, wasmtime_extern_t& out);

    // Functions whose type has been checked once: only numeric parameters and
    // results, few enough for a raw call's slot buffer.
    static constexpr size_t maxCallSlots = 16;
    struct CheckedFunction
    {
        uint64_t storeId;
        void* identity;
        bool callable;
    };
    std::unordered_map<uint64_t, CheckedFunction> checkedFunctions;
    bool callableWithRawSlots (const wasmtime_func_t& function, uint64_t index);
    static wasmtime_error_t* threadDeadlineCallback (wasmtime_context_t*, void* data, uint64_t* delta,
                                                     wasmtime_update_deadline_kind_t* kind);
};

// Started by the plugin's "thread-spawn" import: answers the new thread's id or -1.
using ThreadSpawnFunction = int32_t (*) (void* context, uint64_t startArgument);

class InstanceGroup
{
public:
    InstanceGroup (const std::vector<uint8_t>& moduleBytes, std::optional<std::string> wclapFolder,
                   std::optional<std::string> presetsFolder, std::optional<std::string> cacheFolder,
                   std::optional<std::string> varFolder);
    ~InstanceGroup();

    InstanceGroup (const InstanceGroup&) = delete;
    InstanceGroup& operator= (const InstanceGroup&) = delete;

    std::unique_ptr<Instance> makeInstance();

    bool failed() const { return hasFailed.load (std::memory_order_acquire); }
    // Latches the first failure; later ones are only printed. False for a null error.
    bool setError (wasmtime_error_t* error);
    void setErrorMessage (const char* message);
    // The latched message, else the latched error's text cut to 255 characters.
    std::optional<std::string> failureText();

    // A virtual path of the plugin's ("/plugin.wclap/…", "/presets/…",
    // "/cache/…", "/var/…") as a host path inside its folder, or none.
    std::optional<std::string> mapVirtualPath (std::string_view virtualPath) const;

    // The plugin's thread-spawn import forwards here while a Wclap lives.
    void setThreadSpawn (ThreadSpawnFunction function, void* context);
    int32_t spawnThread (uint64_t startArgument);

    bool initialised = false;
    wasmtime_module_t* module = nullptr;
    wasmtime_sharedmemory_t* sharedMemory = nullptr;
    std::string memoryModule, memoryName;
    std::optional<std::string> wclapFolder, presetsFolder, cacheFolder, varFolder;
    Instance* singleInstance = nullptr;
    std::recursive_mutex latchLock;
    bool is64 = false;

private:
    void loadModule (const std::vector<uint8_t>& bytes);

    std::atomic<bool> hasFailed { false };
    wasmtime_error_t* firstError = nullptr;
    const char* firstMessage = nullptr;

    std::mutex spawnLock;
    ThreadSpawnFunction threadSpawn = nullptr;
    void* threadSpawnContext = nullptr;
};

// Writes a trap's message and a line end to the standard output.
void printTrap (const wasm_trap_t* trap);
bool isInterrupt (const wasm_trap_t* trap);
} // namespace wclap
