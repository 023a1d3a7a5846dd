#include "plugins/wclap/Instance.h"

#include "plugins/wclap/WclapEngine.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace wclap
{
namespace
{
bool nameIs (const wasm_name_t* name, std::string_view text)
{
    return name != nullptr && name->size == text.size() && std::memcmp (name->data, text.data(), text.size()) == 0;
}

const char* envOrNull (const char* name) { return std::getenv (name); }
} // namespace

void printTrap (const wasm_trap_t* trap)
{
    wasm_message_t message;
    wasm_trap_message (trap, &message);
    // The message carries its terminating zero.
    size_t size = message.size;
    if (size > 0 && message.data[size - 1] == '\0')
        --size;
    std::fwrite (message.data, 1, size, stdout);
    std::fputc ('\n', stdout);
    std::fflush (stdout);
    wasm_byte_vec_delete (&message);
}

bool isInterrupt (const wasm_trap_t* trap)
{
    wasmtime_trap_code_t code = 0;
    return wasmtime_trap_code (trap, &code) && code == WASMTIME_TRAP_CODE_INTERRUPT;
}

//==============================================================================
// The group

InstanceGroup::InstanceGroup (const std::vector<uint8_t>& bytes, std::optional<std::string> wclap,
                              std::optional<std::string> presets, std::optional<std::string> cache,
                              std::optional<std::string> var)
    : wclapFolder (std::move (wclap)), presetsFolder (std::move (presets)), cacheFolder (std::move (cache)),
      varFolder (std::move (var))
{
    loadModule (bytes);
}

InstanceGroup::~InstanceGroup()
{
    if (sharedMemory != nullptr)
        wasmtime_sharedmemory_delete (sharedMemory);
    if (firstError != nullptr)
        wasmtime_error_delete (firstError);
    if (module != nullptr)
        wasmtime_module_delete (module);
}

bool InstanceGroup::setError (wasmtime_error_t* error)
{
    if (error == nullptr)
        return false;
    const std::lock_guard<std::recursive_mutex> guard (latchLock);
    if (! failed())
    {
        firstError = error;
        hasFailed.store (true, std::memory_order_release);
        return true;
    }
    printWasmtimeError (error);
    wasmtime_error_delete (error);
    return true;
}

void InstanceGroup::setErrorMessage (const char* message)
{
    const std::lock_guard<std::recursive_mutex> guard (latchLock);
    if (! failed())
    {
        firstMessage = message;
        hasFailed.store (true, std::memory_order_release);
        return;
    }
    std::fprintf (stderr, "WCLAP: %s\n", message);
    std::fflush (stderr);
}

std::optional<std::string> InstanceGroup::failureText()
{
    const std::lock_guard<std::recursive_mutex> guard (latchLock);
    if (firstMessage != nullptr)
        return std::string (firstMessage);
    if (firstError != nullptr)
    {
        wasm_name_t message;
        wasmtime_error_message (firstError, &message);
        std::string text (message.data, std::min<size_t> (message.size, 255));
        wasm_byte_vec_delete (&message);
        return text;
    }
    return std::nullopt;
}

void InstanceGroup::setThreadSpawn (ThreadSpawnFunction function, void* context)
{
    const std::lock_guard<std::mutex> guard (spawnLock);
    threadSpawn = function;
    threadSpawnContext = context;
}

int32_t InstanceGroup::spawnThread (uint64_t startArgument)
{
    const std::lock_guard<std::mutex> guard (spawnLock);
    if (threadSpawn == nullptr)
        return -1;
    return threadSpawn (threadSpawnContext, startArgument);
}

void InstanceGroup::loadModule (const std::vector<uint8_t>& bytes)
{
    if (setError (wasmtime_module_new (engine(), bytes.data(), bytes.size(), &module)))
        return;

    wasm_exporttype_vec_t exports;
    wasmtime_module_exports (module, &exports);
    bool accepted = false;
    const char* exportFailure = nullptr;
    for (size_t i = 0; i < exports.size && exportFailure == nullptr; ++i)
    {
        const auto* exportType = exports.data[i];
        if (! nameIs (wasm_exporttype_name (exportType), "clap_entry"))
            continue;
        const auto* type = wasm_exporttype_type (exportType);
        if (wasm_externtype_kind (type) != WASM_EXTERN_GLOBAL)
        {
            exportFailure = "clap_entry is not a global (value) export";
            break;
        }
        const auto kind = wasm_valtype_kind (wasm_globaltype_content (wasm_externtype_as_globaltype_const (type)));
        if (kind == WASM_I64)
        {
            is64 = true;
            accepted = true;
            break;
        }
        if (kind == WASM_I32)
            accepted = true;
        else
            exportFailure = "clap_entry must be 32-bit or 64-bit memory address";
    }
    wasm_exporttype_vec_delete (&exports);
    if (exportFailure != nullptr)
        return setErrorMessage (exportFailure);
    if (! accepted)
        return setErrorMessage ("clap_entry not exported");

    wasm_importtype_vec_t imports;
    wasmtime_module_imports (module, &imports);
    const char* importFailure = nullptr;
    for (size_t i = 0; i < imports.size && importFailure == nullptr; ++i)
    {
        const auto* importType = imports.data[i];
        const auto* type = wasm_importtype_type (importType);
        if (wasm_externtype_kind (type) != WASM_EXTERN_MEMORY)
            continue;
        const auto* memoryType = wasm_externtype_as_memorytype_const (type);
        if (! wasmtime_memorytype_isshared (memoryType))
        {
            importFailure = "imports non-shared memory";
            break;
        }
        const bool memory64 = wasmtime_memorytype_is64 (memoryType);
        if (memory64 != is64)
        {
            importFailure = memory64 ? "64-bit memory but 32-bit clap_entry" : "32-bit memory but 64-bit clap_entry";
            break;
        }
        if (sharedMemory != nullptr)
        {
            importFailure = "multiple memory imports";
            break;
        }
        if (auto* error = wasmtime_sharedmemory_new (engine(), memoryType, &sharedMemory))
        {
            setError (error);
            break;
        }
        if (sharedMemory == nullptr)
        {
            importFailure = "Shared memory wasn't created";
            break;
        }
        const auto* moduleName = wasm_importtype_module (importType);
        const auto* fieldName = wasm_importtype_name (importType);
        memoryModule.assign (moduleName->data, moduleName->size);
        memoryName.assign (fieldName->data, fieldName->size);
    }
    wasm_importtype_vec_delete (&imports);
    if (importFailure != nullptr)
        setErrorMessage (importFailure);
}

std::unique_ptr<Instance> InstanceGroup::makeInstance()
{
    if (singleInstance != nullptr)
        return nullptr;
    auto instance = std::make_unique<Instance> (*this);
    instance->start();
    instance->stopRequested = 0;
    if (sharedMemory == nullptr)
        singleInstance = instance.get();
    return instance;
}

std::optional<std::string> InstanceGroup::mapVirtualPath (std::string_view path) const
{
    const std::pair<std::string_view, const std::optional<std::string>*> prefixes[] = {
        { "/plugin.wclap/", &wclapFolder },
        { "/presets/", &presetsFolder },
        { "/cache/", &cacheFolder },
        { "/var/", &varFolder },
    };
    for (const auto& [prefix, folder] : prefixes)
    {
        if (! folder->has_value() || path.substr (0, prefix.size()) != prefix)
            continue;
        const std::filesystem::path rest (std::string (path.substr (prefix.size())));
        if (rest.has_root_path())
            return std::nullopt;
        const auto normal = rest.lexically_normal();
        if (! normal.empty() && *normal.begin() == "..")
            return std::nullopt;
        return (std::filesystem::path (**folder) / normal).string();
    }
    return std::nullopt;
}

//==============================================================================
// An instance

Instance::Instance (InstanceGroup& owner) : group (owner) {}

Instance::~Instance()
{
    if (linker != nullptr)
        wasmtime_linker_delete (linker);
    if (store != nullptr)
        wasmtime_store_delete (store);
}

bool Instance::is64() const { return group.is64; }

namespace
{
wasm_trap_t* wasiThreadSpawn (void* env, wasmtime_caller_t*, wasmtime_val_raw_t* slots, size_t)
{
    auto& group = *static_cast<InstanceGroup*> (env);
    const uint64_t argument = group.is64 ? (uint64_t) slots[0].i64 : (uint64_t) (uint32_t) slots[0].i32;
    const int32_t id = group.spawnThread (argument);
    std::memset (&slots[0], 0, sizeof (slots[0]));
    slots[0].i32 = id;
    return nullptr;
}
} // namespace

bool Instance::start()
{
    if (group.failed())
        return false;

    store = wasmtime_store_new (engine(), nullptr, nullptr);
    if (store == nullptr)
        return group.setErrorMessage ("Failed to create store"), false;
    context = wasmtime_store_context (store);
    if (context == nullptr)
        return group.setErrorMessage ("Failed to get context"), false;

    linker = wasmtime_linker_new (engine());
    if (linker == nullptr)
        return group.setErrorMessage ("error creating linker"), false;
    if (auto* error = wasmtime_linker_define_wasi (linker))
    {
        group.setError (error);
        return group.setErrorMessage ("error linking WASI"), false;
    }

    auto* wasi = wasi_config_new();
    if (wasi == nullptr)
        return group.setErrorMessage ("Failed to create WASI config"), false;
    wasi_config_inherit_stdout (wasi);
    wasi_config_inherit_stderr (wasi);
    {
        std::vector<const char*> names, values;
        for (const char* name : { "TERM", "LANG" })
            if (const char* value = envOrNull (name))
            {
                names.push_back (name);
                values.push_back (value);
            }
        wasi_config_set_env (wasi, names.size(), names.data(), values.data());
    }
    const std::pair<const std::optional<std::string>*, const char*> preopens[] = {
        { &group.wclapFolder, "/plugin.wclap" },
        { &group.presetsFolder, "/presets" },
        { &group.cacheFolder, "/cache" },
        { &group.varFolder, "/var" },
    };
    for (const auto& [folder, guest] : preopens)
    {
        if (! folder->has_value())
            continue;
        const bool writable = folder != &group.wclapFolder;
        if (! wasi_config_preopen_dir (wasi, (*folder)->c_str(), guest, writable))
        {
            std::fprintf (stderr, "WASI: failed to link %s\n", (*folder)->c_str());
            std::fflush (stderr);
        }
    }
    if (auto* error = wasmtime_context_set_wasi (context, wasi))
    {
        group.setError (error);
        return group.setErrorMessage ("Failed to configure WASI"), false;
    }

    if (group.sharedMemory != nullptr)
    {
        auto* pointer = wasm_valtype_new (group.is64 ? WASM_I64 : WASM_I32);
        auto* result = wasm_valtype_new (WASM_I32);
        wasm_valtype_vec_t params, results;
        wasm_valtype_vec_new (&params, 1, &pointer);
        wasm_valtype_vec_new (&results, 1, &result);
        auto* type = wasm_functype_new (&params, &results);
        auto* error = wasmtime_linker_define_func_unchecked (linker, "wasi", 4, "thread-spawn", 12, type,
                                                             wasiThreadSpawn, &group, nullptr);
        wasm_functype_delete (type);
        if (error != nullptr)
        {
            group.setError (error);
            return group.setErrorMessage ("error linking wasi::thread-spawn import"), false;
        }
        wasmtime_extern_t item;
        item.kind = WASMTIME_EXTERN_SHAREDMEMORY;
        item.of.sharedmemory = group.sharedMemory;
        if (auto* linkError = wasmtime_linker_define (linker, context, group.memoryModule.data(),
                                                      group.memoryModule.size(), group.memoryName.data(),
                                                      group.memoryName.size(), &item))
        {
            group.setError (linkError);
            return group.setErrorMessage ("error linking shared-memory import"), false;
        }
    }

    armDeadline();
    wasm_trap_t* trap = nullptr;
    if (auto* error = wasmtime_linker_instantiate (linker, context, group.module, &instance, &trap))
    {
        group.setError (error);
        return group.setErrorMessage ("Failed to create instance (error)"), false;
    }
    if (trap != nullptr)
    {
        printTrap (trap);
        const bool timeout = isInterrupt (trap);
        wasm_trap_delete (trap);
        return group.setErrorMessage (timeout ? "Failed to start instance (timeout)" : "Failed to start instance (trap)"),
               false;
    }
    instantiated = true;

    wasmtime_extern_t item;
    if (getExport ("memory", item))
    {
        if (item.kind == WASMTIME_EXTERN_MEMORY)
        {
            memory = item.of.memory;
            hasOwnMemory = true;
        }
        else if (item.kind == WASMTIME_EXTERN_SHAREDMEMORY)
        {
            const bool imported = group.sharedMemory != nullptr;
            wasmtime_extern_delete (&item);
            if (! imported)
                return group.setErrorMessage ("exported shared memory, but didn't import it"), false;
        }
        else
        {
            wasmtime_extern_delete (&item);
            return group.setErrorMessage ("exported memory isn't a (Shared)Memory"), false;
        }
    }
    else if (group.sharedMemory == nullptr)
        return group.setErrorMessage ("must either export memory or import shared memory"), false;

    if (! findClapEntry())
        return false;

    if (! getExport ("malloc", item))
        return group.setErrorMessage ("malloc not exported"), false;
    if (item.kind != WASMTIME_EXTERN_FUNC)
    {
        wasmtime_extern_delete (&item);
        return group.setErrorMessage ("malloc isn't a Function"), false;
    }
    mallocFunction = item.of.func;
    {
        auto* type = wasmtime_func_type (context, &mallocFunction);
        const auto* params = wasm_functype_params (type);
        const auto* results = wasm_functype_results (type);
        const auto wanted = group.is64 ? WASM_I64 : WASM_I32;
        const bool fits = params->size == 1 && results->size == 1 && wasm_valtype_kind (params->data[0]) == wanted
                          && wasm_valtype_kind (results->data[0]) == wanted;
        wasm_functype_delete (type);
        if (! fits)
            return group.setErrorMessage ("malloc() function signature mismatch"), false;
    }
    hasMalloc = true;

    // The function table: the first exported table of function references.
    {
        wasm_exporttype_vec_t exports;
        wasmtime_module_exports (group.module, &exports);
        std::string tableName;
        bool found = false, growable = false;
        for (size_t i = 0; i < exports.size && ! found; ++i)
        {
            const auto* type = wasm_exporttype_type (exports.data[i]);
            if (wasm_externtype_kind (type) != WASM_EXTERN_TABLE)
                continue;
            const auto* tableType = wasm_externtype_as_tabletype_const (type);
            if (wasm_valtype_kind (wasm_tabletype_element (tableType)) != WASM_FUNCREF)
                continue;
            found = true;
            const auto* name = wasm_exporttype_name (exports.data[i]);
            tableName.assign (name->data, name->size);
            const auto* limits = wasm_tabletype_limits (tableType);
            const uint64_t maximum = limits->max;
            growable = limits->max == wasm_limits_max_default
                       || (maximum >= 65536 && maximum - 65536 >= (uint64_t) limits->min);
        }
        wasm_exporttype_vec_delete (&exports);
        if (! found)
            return group.setErrorMessage ("couldn't find function table in WCLAP"), false;
        if (! growable)
            return group.setErrorMessage ("exported function table can't grow enough for CLAP host functions"), false;
        if (! getExport (tableName.c_str(), item) || item.kind != WASMTIME_EXTERN_TABLE)
            return group.setErrorMessage ("couldn't find function table in WCLAP"), false;
        functionTable = item.of.table;
        hasFunctionTable = true;
    }
    return true;
}

bool Instance::getExport (const char* name, wasmtime_extern_t& out)
{
    if (! instantiated)
        return false;
    return wasmtime_instance_export_get (context, &instance, name, std::strlen (name), &out);
}

bool Instance::findClapEntry()
{
    wasmtime_extern_t item;
    if (! getExport ("clap_entry", item))
        return group.setErrorMessage ("clap_entry not exported"), false;
    if (item.kind != WASMTIME_EXTERN_GLOBAL)
    {
        wasmtime_extern_delete (&item);
        return group.setErrorMessage ("clap_entry isn't a Global"), false;
    }
    wasmtime_val_t value;
    wasmtime_global_get (context, &item.of.global, &value);
    if (group.is64 && value.kind == WASMTIME_I64)
        entry = (uint64_t) value.of.i64;
    else if (! group.is64 && value.kind == WASMTIME_I32)
        entry = (uint32_t) value.of.i32;
    else
    {
        wasmtime_val_unroot (&value);
        return group.setErrorMessage ("clap_entry is not a (correctly-sized) pointer"), false;
    }
    return true;
}

bool Instance::wasiInit()
{
    wasmtime_extern_t item;
    if (! getExport ("_initialize", item))
        return findClapEntry();
    if (item.kind != WASMTIME_EXTERN_FUNC)
    {
        wasmtime_extern_delete (&item);
        return group.setErrorMessage ("_initialize isn't a function"), false;
    }
    auto* type = wasmtime_func_type (context, &item.of.func);
    const bool fits = wasm_functype_params (type)->size == 0 && wasm_functype_results (type)->size == 0;
    wasm_functype_delete (type);
    if (! fits)
        return group.setErrorMessage ("_initialize() function signature mismatch"), false;

    armDeadline();
    wasm_trap_t* trap = nullptr;
    if (auto* error = wasmtime_func_call (context, &item.of.func, nullptr, 0, nullptr, 0, &trap))
    {
        group.setError (error);
        return group.setErrorMessage ("error calling _initialize()"), false;
    }
    if (trap != nullptr)
    {
        printTrap (trap);
        const bool timeout = isInterrupt (trap);
        wasm_trap_delete (trap);
        return group.setErrorMessage (timeout ? "_initialize() timeout" : "_initialize() threw (trapped)"), false;
    }
    return findClapEntry();
}

uint64_t Instance::init()
{
    const std::lock_guard<std::recursive_mutex> guard (group.latchLock);
    if (group.failed())
        return 0;
    if (group.initialised)
        return group.setErrorMessage ("Tried to `.init()` WCLAP twice"), 0;
    if (! wasiInit())
        return group.setErrorMessage ("`.wasiInit()` returned false"), 0;
    group.initialised = true;
    return entry;
}

uint64_t Instance::malloc (uint64_t size)
{
    const std::lock_guard<std::recursive_mutex> guard (lock);
    if (! hasMalloc || group.failed())
        return 0;
    if (! group.is64 && size > 0xffffffffull)
        return 0;
    wasmtime_val_t argument, result;
    if (group.is64)
    {
        argument.kind = WASMTIME_I64;
        argument.of.i64 = (int64_t) size;
    }
    else
    {
        argument.kind = WASMTIME_I32;
        argument.of.i32 = (int32_t) (uint32_t) size;
    }
    armDeadline();
    wasm_trap_t* trap = nullptr;
    if (auto* error = wasmtime_func_call (context, &mallocFunction, &argument, 1, &result, 1, &trap))
    {
        group.setError (error);
        return group.setErrorMessage ("calling malloc() failed"), 0;
    }
    if (trap != nullptr)
    {
        printTrap (trap);
        const bool timeout = isInterrupt (trap);
        wasm_trap_delete (trap);
        return group.setErrorMessage (timeout ? "malloc() timeout" : "malloc() threw (trapped)"), 0;
    }
    if (group.is64 && result.kind == WASMTIME_I64)
        return (uint64_t) result.of.i64;
    if (! group.is64 && result.kind == WASMTIME_I32)
        return (uint32_t) result.of.i32;
    return 0;
}

wasmtime_error_t* Instance::threadDeadlineCallback (wasmtime_context_t*, void* data, uint64_t* delta,
                                                    wasmtime_update_deadline_kind_t* kind)
{
    auto& self = *static_cast<Instance*> (data);
    if (self.stopRequested.load() != 0)
        return wasmtime_error_new ("WCLAP thread terminated");
    *delta = std::max<uint64_t> (deadlineTicks(), 1);
    *kind = WASMTIME_UPDATE_DEADLINE_CONTINUE;
    return nullptr;
}

void Instance::runThread (int id, uint64_t startArgument)
{
    if (! group.initialised)
        return group.setErrorMessage ("Instance Group not initialised before .runThread()");
    wasmtime_extern_t item;
    if (! getExport ("wasi_thread_start", item))
        return group.setErrorMessage ("wasi_thread_start not found");
    if (item.kind != WASMTIME_EXTERN_FUNC)
    {
        wasmtime_extern_delete (&item);
        return group.setErrorMessage ("wasi_thread_start isn't a function");
    }
    wasmtime_val_t arguments[2];
    arguments[0].kind = WASMTIME_I32;
    arguments[0].of.i32 = id;
    if (group.is64)
    {
        arguments[1].kind = WASMTIME_I64;
        arguments[1].of.i64 = (int64_t) startArgument;
    }
    else
    {
        arguments[1].kind = WASMTIME_I32;
        arguments[1].of.i32 = (int32_t) (uint32_t) startArgument;
    }

    const std::lock_guard<std::recursive_mutex> guard (lock);
    // A thread sees every tick (or, without time-outs, the one its close
    // raises) and goes on until it is asked to stop.
    wasmtime_context_set_epoch_deadline (context, std::max<uint64_t> (deadlineTicks(), 1));
    wasmtime_store_epoch_deadline_callback (store, threadDeadlineCallback, this, nullptr);
    wasm_trap_t* trap = nullptr;
    if (auto* error = wasmtime_func_call (context, &item.of.func, arguments, 2, nullptr, 0, &trap))
    {
        group.setError (error);
        return group.setErrorMessage ("error calling wasi_thread_start()");
    }
    if (trap != nullptr)
    {
        printTrap (trap);
        const bool timeout = isInterrupt (trap);
        wasm_trap_delete (trap);
        group.setErrorMessage (timeout ? "wasi_thread_start() terminated early" : "wasi_thread_start() threw (trapped)");
    }
}

uint64_t Instance::memorySize()
{
    if (group.sharedMemory != nullptr)
        return wasmtime_sharedmemory_data_size (group.sharedMemory);
    const std::lock_guard<std::recursive_mutex> guard (lock);
    return hasOwnMemory ? wasmtime_memory_data_size (context, &memory) : 0;
}

uint8_t* Instance::view (uint64_t address, uint64_t length)
{
    uint8_t* base = nullptr;
    uint64_t size = 0;
    if (group.sharedMemory != nullptr)
    {
        base = wasmtime_sharedmemory_data (group.sharedMemory);
        size = wasmtime_sharedmemory_data_size (group.sharedMemory);
    }
    else
    {
        const std::lock_guard<std::recursive_mutex> guard (lock);
        if (! hasOwnMemory)
            return nullptr;
        base = wasmtime_memory_data (context, &memory);
        size = wasmtime_memory_data_size (context, &memory);
    }
    if (base == nullptr || length > size)
        return nullptr;
    return base + std::min (address, size - length);
}

bool Instance::write (uint64_t address, const void* data, uint64_t length)
{
    if (length == 0)
        return true;
    auto* target = view (address, length);
    if (target == nullptr)
        return false;
    std::memcpy (target, data, length);
    return true;
}

bool Instance::read (uint64_t address, void* out, uint64_t length)
{
    const auto* source = view (address, length);
    if (source == nullptr)
    {
        std::memset (out, 0, length);
        return false;
    }
    std::memcpy (out, source, length);
    return true;
}

uint64_t Instance::readPointer (uint64_t address)
{
    if (is64())
    {
        uint64_t value = 0;
        read (address, &value, 8);
        return value;
    }
    uint32_t value = 0;
    read (address, &value, 4);
    return value;
}

std::string Instance::readText (uint64_t address, size_t limit)
{
    std::string text;
    const uint64_t size = memorySize();
    if (address >= size)
        return text;
    const uint64_t available = std::min<uint64_t> (limit, size - address);
    const auto* bytes = view (address, available);
    if (bytes == nullptr)
        return text;
    const auto* end = static_cast<const uint8_t*> (std::memchr (bytes, 0, available));
    text.assign (reinterpret_cast<const char*> (bytes), end != nullptr ? (size_t) (end - bytes) : (size_t) available);
    return text;
}

void Instance::armDeadline()
{
    // Without time-outs a call gets a deadline it never reaches.
    const auto ticks = deadlineTicks();
    wasmtime_context_set_epoch_deadline (context, ticks != 0 ? ticks : (1ull << 62));
}

uint64_t Instance::functionTableSize()
{
    const std::lock_guard<std::recursive_mutex> guard (lock);
    return hasFunctionTable ? wasmtime_table_size (context, &functionTable) : 0;
}

bool Instance::callableWithRawSlots (const wasmtime_func_t& function, uint64_t index)
{
    auto found = checkedFunctions.find (index);
    if (found != checkedFunctions.end() && found->second.storeId == function.store_id
        && found->second.identity == function.__private)
        return found->second.callable;

    auto* type = wasmtime_func_type (context, &function);
    bool callable = true;
    for (const auto* list : { wasm_functype_params (type), wasm_functype_results (type) })
    {
        callable = callable && list->size <= maxCallSlots;
        for (size_t i = 0; callable && i < list->size; ++i)
        {
            const auto kind = wasm_valtype_kind (list->data[i]);
            callable = kind == WASM_I32 || kind == WASM_I64 || kind == WASM_F32 || kind == WASM_F64;
        }
    }
    wasm_functype_delete (type);
    checkedFunctions[index] = CheckedFunction { function.store_id, function.__private, callable };
    return callable;
}

void Instance::callIndirect (uint64_t functionIndex, wasmtime_val_raw_t* slots, size_t slotCount)
{
    const std::lock_guard<std::recursive_mutex> guard (lock);
    bool ok = false;
    if (! group.failed() && hasFunctionTable)
    {
        wasmtime_val_t value;
        if (! wasmtime_table_get (context, &functionTable, functionIndex, &value))
            group.setErrorMessage ("function pointer doesn't resolve");
        else if (value.kind != WASMTIME_FUNCREF || wasmtime_funcref_is_null (&value.of.funcref))
        {
            wasmtime_val_unroot (&value);
            group.setErrorMessage ("function pointer doesn't resolve to a function");
        }
        else if (! callableWithRawSlots (value.of.funcref, functionIndex))
            group.setErrorMessage ("function pointer doesn't resolve to a function");
        else
        {
            // The plugin decides the function's type: the call works on a
            // buffer big enough for any numeric signature we accept, so a
            // function with more parameters or results than we passed reads
            // and writes zeros inside it.
            wasmtime_val_raw_t buffer[maxCallSlots];
            std::memset (buffer, 0, sizeof (buffer));
            std::memcpy (buffer, slots, std::min<size_t> (slotCount, maxCallSlots) * sizeof (wasmtime_val_raw_t));
            armDeadline();
            wasm_trap_t* trap = nullptr;
            auto* error = wasmtime_func_call_unchecked (context, &value.of.funcref, buffer, maxCallSlots, &trap);
            if (slotCount > 0)
                slots[0] = buffer[0];
            if (error != nullptr)
                group.setError (error);
            else if (trap != nullptr)
            {
                printTrap (trap);
                const bool timeout = isInterrupt (trap);
                wasm_trap_delete (trap);
                group.setErrorMessage (timeout ? "WCLAP function call timeout" : "WCLAP function call threw (trapped)");
            }
            else
                ok = true;
        }
    }
    else if (! hasFunctionTable && ! group.failed())
        group.setErrorMessage ("function pointer doesn't resolve");

    if (! ok && slotCount > 0)
        slots[0].i64 = 0;
}
} // namespace wclap
