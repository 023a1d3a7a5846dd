#pragma once

// CLAP records that the WCLAP bridge needs and Debian's CLAP headers (an
// older subset) lack: host and plugin extensions of CLAP 1.2 with their
// published ids. Layouts follow the published headers exactly; the size
// checks at the bottom hold them to it on this 64-bit build.

#include <clap/entry.h>
#include <clap/events.h>
#include <clap/ext/audio-ports.h>
#include <clap/ext/gui.h>
#include <clap/ext/latency.h>
#include <clap/ext/note-ports.h>
#include <clap/ext/params.h>
#include <clap/ext/state.h>
#include <clap/ext/thread-check.h>
#include <clap/ext/timer-support.h>
#include <clap/host.h>
#include <clap/plugin-factory.h>
#include <clap/plugin.h>
#include <clap/process.h>
#include <clap/stream.h>

#include <cstddef>
#include <cstdint>

extern "C" {

static constexpr const char WCLAP_EXT_AMBISONIC[] = "clap.ambisonic/3";
static constexpr const char WCLAP_EXT_AUDIO_PORTS_ACTIVATION[] = "clap.audio-ports-activation/2";
static constexpr const char WCLAP_EXT_AUDIO_PORTS_CONFIG[] = "clap.audio-ports-config";
static constexpr const char WCLAP_EXT_AUDIO_PORTS_CONFIG_INFO[] = "clap.audio-ports-config-info/1";
static constexpr const char WCLAP_EXT_CONFIGURABLE_AUDIO_PORTS[] = "clap.configurable-audio-ports/1";
static constexpr const char WCLAP_EXT_LOG[] = "clap.log";
static constexpr const char WCLAP_EXT_NOTE_NAME[] = "clap.note-name";
static constexpr const char WCLAP_EXT_PARAM_INDICATION[] = "clap.param-indication/4";
static constexpr const char WCLAP_EXT_PRESET_LOAD[] = "clap.preset-load/2";
static constexpr const char WCLAP_EXT_REMOTE_CONTROLS[] = "clap.remote-controls/2";
static constexpr const char WCLAP_EXT_RENDER[] = "clap.render";
static constexpr const char WCLAP_EXT_STATE_CONTEXT[] = "clap.state-context/2";
static constexpr const char WCLAP_EXT_SURROUND[] = "clap.surround/4";
static constexpr const char WCLAP_EXT_TAIL[] = "clap.tail";
static constexpr const char WCLAP_EXT_THREAD_POOL[] = "clap.thread-pool";
static constexpr const char WCLAP_EXT_TRACK_INFO[] = "clap.track-info/1";
static constexpr const char WCLAP_EXT_VOICE_INFO[] = "clap.voice-info";
static constexpr const char WCLAP_EXT_WEBVIEW[] = "clap.webview/3";

static constexpr uint64_t WCLAP_TRACK_INFO_HAS_AUDIO_CHANNEL = 1u << 2;

typedef struct wclap_color
{
    uint8_t alpha, red, green, blue;
} wclap_color_t;

// Host extensions: one "changed" function each, unless listed below.
typedef struct wclap_host_changed
{
    void (*changed) (const clap_host_t* host);
} wclap_host_changed_t;

typedef struct wclap_host_log
{
    void (*log) (const clap_host_t* host, int32_t severity, const char* msg);
} wclap_host_log_t;

typedef struct wclap_host_preset_load
{
    void (*on_error) (const clap_host_t* host, uint32_t location_kind, const char* location,
                      const char* load_key, int32_t os_error, const char* msg);
    void (*loaded) (const clap_host_t* host, uint32_t location_kind, const char* location,
                    const char* load_key);
} wclap_host_preset_load_t;

typedef struct wclap_host_remote_controls
{
    void (*changed) (const clap_host_t* host);
    void (*suggest_page) (const clap_host_t* host, clap_id page_id);
} wclap_host_remote_controls_t;

typedef struct wclap_host_thread_pool
{
    bool (*request_exec) (const clap_host_t* host, uint32_t num_tasks);
} wclap_host_thread_pool_t;

typedef struct wclap_track_info
{
    uint64_t flags;
    char name[CLAP_NAME_SIZE];
    wclap_color_t color;
    int32_t audio_channel_count;
    const char* audio_port_type;
} wclap_track_info_t;

typedef struct wclap_host_track_info
{
    bool (*get) (const clap_host_t* host, wclap_track_info_t* info);
} wclap_host_track_info_t;

typedef struct wclap_host_webview
{
    bool (*send) (const clap_host_t* host, const void* buffer, uint32_t size);
} wclap_host_webview_t;

// Plugin extensions.
typedef struct wclap_plugin_audio_ports_activation
{
    bool (*can_activate_while_processing) (const clap_plugin_t* plugin);
    bool (*set_active) (const clap_plugin_t* plugin, bool is_input, uint32_t port_index,
                        bool is_active, uint32_t sample_size);
} wclap_plugin_audio_ports_activation_t;

typedef struct wclap_note_name
{
    char name[CLAP_NAME_SIZE];
    int16_t port;
    int16_t key;
    int16_t channel;
} wclap_note_name_t;

typedef struct wclap_plugin_note_name
{
    uint32_t (*count) (const clap_plugin_t* plugin);
    bool (*get) (const clap_plugin_t* plugin, uint32_t index, wclap_note_name_t* note_name);
} wclap_plugin_note_name_t;

typedef struct wclap_remote_controls_page
{
    char section_name[CLAP_NAME_SIZE];
    clap_id page_id;
    char page_name[CLAP_NAME_SIZE];
    clap_id param_ids[8];
    bool is_for_preset;
} wclap_remote_controls_page_t;

typedef struct wclap_plugin_remote_controls
{
    uint32_t (*count) (const clap_plugin_t* plugin);
    bool (*get) (const clap_plugin_t* plugin, uint32_t page_index, wclap_remote_controls_page_t* page);
} wclap_plugin_remote_controls_t;

typedef struct wclap_plugin_render
{
    bool (*has_hard_realtime_requirement) (const clap_plugin_t* plugin);
    bool (*set) (const clap_plugin_t* plugin, int32_t mode);
} wclap_plugin_render_t;

typedef struct wclap_plugin_state_context
{
    bool (*save) (const clap_plugin_t* plugin, const clap_ostream_t* stream, uint32_t context_type);
    bool (*load) (const clap_plugin_t* plugin, const clap_istream_t* stream, uint32_t context_type);
} wclap_plugin_state_context_t;

typedef struct wclap_plugin_tail
{
    uint32_t (*get) (const clap_plugin_t* plugin);
} wclap_plugin_tail_t;

typedef struct wclap_plugin_thread_pool
{
    void (*exec) (const clap_plugin_t* plugin, uint32_t task_index);
} wclap_plugin_thread_pool_t;

typedef struct wclap_plugin_track_info
{
    void (*changed) (const clap_plugin_t* plugin);
} wclap_plugin_track_info_t;

typedef struct wclap_voice_info
{
    uint32_t voice_count;
    uint32_t voice_capacity;
    uint64_t flags;
} wclap_voice_info_t;

typedef struct wclap_plugin_voice_info
{
    bool (*get) (const clap_plugin_t* plugin, wclap_voice_info_t* info);
} wclap_plugin_voice_info_t;

typedef struct wclap_plugin_webview
{
    int32_t (*get_uri) (const clap_plugin_t* plugin, char* uri, uint32_t uri_capacity);
    bool (*get_resource) (const clap_plugin_t* plugin, const char* path, char* mime, uint32_t mime_capacity,
                          const clap_ostream_t* stream);
    bool (*receive) (const clap_plugin_t* plugin, const void* buffer, uint32_t size);
} wclap_plugin_webview_t;

typedef struct wclap_ambisonic_config
{
    uint32_t ordering;
    uint32_t normalization;
} wclap_ambisonic_config_t;

typedef struct wclap_plugin_ambisonic
{
    bool (*is_config_supported) (const clap_plugin_t* plugin, const wclap_ambisonic_config_t* config);
    bool (*get_config) (const clap_plugin_t* plugin, bool is_input, uint32_t port_index,
                        wclap_ambisonic_config_t* config);
} wclap_plugin_ambisonic_t;

typedef struct wclap_audio_ports_config
{
    clap_id id;
    char name[CLAP_NAME_SIZE];
    uint32_t input_port_count;
    uint32_t output_port_count;
    bool has_main_input;
    uint32_t main_input_channel_count;
    const char* main_input_port_type;
    bool has_main_output;
    uint32_t main_output_channel_count;
    const char* main_output_port_type;
} wclap_audio_ports_config_t;

typedef struct wclap_plugin_audio_ports_config
{
    uint32_t (*count) (const clap_plugin_t* plugin);
    bool (*get) (const clap_plugin_t* plugin, uint32_t index, wclap_audio_ports_config_t* config);
    bool (*select) (const clap_plugin_t* plugin, clap_id config_id);
} wclap_plugin_audio_ports_config_t;

typedef struct wclap_plugin_audio_ports_config_info
{
    clap_id (*current_config) (const clap_plugin_t* plugin);
    bool (*get) (const clap_plugin_t* plugin, clap_id config_id, uint32_t port_index, bool is_input,
                 clap_audio_port_info_t* info);
} wclap_plugin_audio_ports_config_info_t;

typedef struct wclap_audio_port_configuration_request
{
    bool is_input;
    uint32_t port_index;
    uint32_t channel_count;
    const char* port_type;
    const void* port_details;
} wclap_audio_port_configuration_request_t;

typedef struct wclap_plugin_configurable_audio_ports
{
    bool (*can_apply_configuration) (const clap_plugin_t* plugin,
                                     const wclap_audio_port_configuration_request_t* requests, uint32_t count);
    bool (*apply_configuration) (const clap_plugin_t* plugin, const wclap_audio_port_configuration_request_t* requests,
                                 uint32_t count);
} wclap_plugin_configurable_audio_ports_t;

typedef struct wclap_plugin_param_indication
{
    void (*set_mapping) (const clap_plugin_t* plugin, clap_id param_id, bool has_mapping, const wclap_color_t* color,
                         const char* label, const char* description);
    void (*set_automation) (const clap_plugin_t* plugin, clap_id param_id, uint32_t automation_state,
                            const wclap_color_t* color);
} wclap_plugin_param_indication_t;

typedef struct wclap_plugin_preset_load
{
    bool (*from_location) (const clap_plugin_t* plugin, uint32_t location_kind, const char* location,
                           const char* load_key);
} wclap_plugin_preset_load_t;

typedef struct wclap_plugin_surround
{
    bool (*is_channel_mask_supported) (const clap_plugin_t* plugin, uint64_t channel_mask);
    uint32_t (*get_channel_map) (const clap_plugin_t* plugin, bool is_input, uint32_t port_index,
                                 uint8_t* channel_map, uint32_t channel_map_capacity);
} wclap_plugin_surround_t;

} // extern "C"

// The records shared with the native host keep the published layouts.
static_assert (sizeof (wclap_track_info_t) == 280);
static_assert (offsetof (wclap_track_info_t, audio_port_type) == 272);
static_assert (sizeof (wclap_note_name_t) == 262);
static_assert (sizeof (wclap_remote_controls_page_t) == 552);
static_assert (sizeof (wclap_voice_info_t) == 16);
static_assert (sizeof (wclap_audio_ports_config_t) == 304);
static_assert (offsetof (wclap_audio_ports_config_t, main_output_port_type) == 296);
static_assert (sizeof (wclap_audio_port_configuration_request_t) == 32);
static_assert (sizeof (clap_host_t) == 88);
static_assert (sizeof (clap_process_t) == 64);
static_assert (sizeof (clap_audio_buffer_t) == 32);
static_assert (sizeof (clap_event_transport_t) == 104);
static_assert (sizeof (clap_event_param_value_t) == 56);
static_assert (sizeof (clap_event_midi_sysex_t) == 40);
static_assert (sizeof (clap_param_info_t) == 1320);
static_assert (sizeof (clap_audio_port_info_t) == 288);
static_assert (sizeof (clap_note_port_info_t) == 268);
static_assert (sizeof (clap_gui_resize_hints_t) == 12);
static_assert (sizeof (clap_plugin_descriptor_t) == 88);
