/* A small CLAP module for the hosting tests, built in several variants (one
 * failure each) from this one source:
 *   VARIANT_INIT_REFUSED   the entry's init answers false
 *   VARIANT_NO_FACTORY     the entry has no plugin factory
 *   VARIANT_OLD_VERSION    the entry claims CLAP 0.x
 *   VARIANT_NO_IDS         no descriptor has an id
 *   VARIANT_PLUGIN_INIT_FAILS  the plugin's init answers false
 *   VARIANT_PROCESS_ERROR  every block answers CLAP_PROCESS_ERROR
 * The plain build lists a descriptor without id, then "velmor.test.gain"
 * (a stereo effect with a mono sidechain, three parameters, latency, state;
 * it echoes note events and takes CLAP notes) and "velmor.test.notes" (a note
 * effect that takes MIDI, echoes it, and shows a web view: its own page, or
 * the address in VELMOR_TEST_CLAP_SCREEN when that is set) and
 * "velmor.test.window" (an effect with an X11 window that only records what
 * the host asks of it; it wants 20 x 20 pixels and takes sizes in tens). */

#include <clap/entry.h>
#include <clap/ext/audio-ports.h>
#include <clap/ext/gui.h>
#include <clap/ext/latency.h>
#include <clap/ext/note-ports.h>
#include <clap/ext/params.h>
#include <clap/ext/state.h>
#include <clap/ext/thread-check.h>
#include <clap/plugin-factory.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

typedef struct
{
    int32_t (*get_uri) (const clap_plugin_t*, char*, uint32_t);
    bool (*get_resource) (const clap_plugin_t*, const char*, char*, uint32_t, const clap_ostream_t*);
    bool (*receive) (const clap_plugin_t*, const void*, uint32_t);
} test_webview;

typedef struct
{
    bool (*send) (const clap_host_t*, const void*, uint32_t);
} test_host_webview;

/* What the tests read back through dlsym. */
typedef struct
{
    int entryInits;
    int entryDeinits;
    int activations;
    int startProcessing;
    int stopProcessing;
    int lastEventCount;
    int lastNoteOns;
    int lastNoteOffs;
    int lastMidi;
    int lastParamEvents;
    double lastParamValue;
    uint32_t lastParamId;
    uint32_t lastFrames;
    double lastTempo;
    int flushes;
    int guiCreated;
    unsigned long guiParent;
    double guiScale;
    int setSizeCalls;
    uint32_t lastSetWidth, lastSetHeight;
    int shows, hides;
    int hostOffersGui, hostOffersThreadCheck, hostOffersLog, hostOffersUnknown;
    int audioThreadInInit, mainThreadInInit, audioThreadInStop, mainThreadInStop;
} test_stats;

__attribute__ ((visibility ("default"))) test_stats velmor_test_clap_stats;

typedef struct
{
    clap_plugin_t plugin;
    const clap_host_t* host;
    int kind; /* 0 gain, 1 notes, 2 window */
    uint32_t width, height;
    double gain, steps, hidden;
} test_plugin;

static test_plugin* self_of (const clap_plugin_t* p) { return (test_plugin*) p->plugin_data; }

/* Parameters of the gain plugin. */
/* Four indices, of which the third can't be described: three parameters. */
static uint32_t params_count (const clap_plugin_t* p) { return self_of (p)->kind == 0 ? 4 : 0; }

static bool params_get_info (const clap_plugin_t* p, uint32_t index, clap_param_info_t* info)
{
    (void) p;
    memset (info, 0, sizeof (*info));
    switch (index)
    {
        case 0: info->id = 10; strcpy (info->name, "Gain"); info->min_value = 0; info->max_value = 2; info->default_value = 1; info->cookie = (void*) 0x1234; break;
        case 1: info->id = 20; strcpy (info->name, "Steps"); info->flags = CLAP_PARAM_IS_STEPPED; info->min_value = 0; info->max_value = 4; info->default_value = 9; break;
        case 2: return false;
        case 3: info->id = 30; strcpy (info->name, "Hidden"); info->flags = CLAP_PARAM_IS_HIDDEN; info->min_value = -1; info->max_value = 1; break;
        default: return false;
    }
    return true;
}

static double* value_of (test_plugin* s, clap_id id)
{
    return id == 10 ? &s->gain : id == 20 ? &s->steps : id == 30 ? &s->hidden : NULL;
}

static bool params_get_value (const clap_plugin_t* p, clap_id id, double* value)
{
    double* v = value_of (self_of (p), id);
    if (v == NULL)
        return false;
    *value = *v;
    return true;
}

static bool params_value_to_text (const clap_plugin_t* p, clap_id id, double value, char* out, uint32_t size)
{
    (void) p;
    if (id != 10)
        return false;
    snprintf (out, size, "%.1f x", value);
    return true;
}

static bool params_text_to_value (const clap_plugin_t* p, clap_id id, const char* text, double* value)
{
    (void) p; (void) id; (void) text; (void) value;
    return false;
}

static void apply_events (test_plugin* s, const clap_input_events_t* in, const clap_output_events_t* out);

static void params_flush (const clap_plugin_t* p, const clap_input_events_t* in, const clap_output_events_t* out)
{
    ++velmor_test_clap_stats.flushes;
    apply_events (self_of (p), in, out);
}

static const clap_plugin_params_t params_ext = { params_count, params_get_info, params_get_value,
                                                 params_value_to_text, params_text_to_value, params_flush };

/* Ports. */
static uint32_t audio_ports_count (const clap_plugin_t* p, bool is_input)
{
    if (self_of (p)->kind != 0)
        return 0;
    return is_input ? 2 : 1;
}

static bool audio_ports_get (const clap_plugin_t* p, uint32_t index, bool is_input, clap_audio_port_info_t* info)
{
    (void) p;
    memset (info, 0, sizeof (*info));
    info->id = index;
    info->in_place_pair = CLAP_INVALID_ID;
    if (index == 0)
    {
        info->flags = CLAP_AUDIO_PORT_IS_MAIN;
        info->channel_count = 2;
        return true;
    }
    if (is_input && index == 1)
    {
        info->channel_count = 1;
        return true;
    }
    return false;
}

static const clap_plugin_audio_ports_t audio_ports_ext = { audio_ports_count, audio_ports_get };

static uint32_t note_ports_count (const clap_plugin_t* p, bool is_input) { (void) p; (void) is_input; return 1; }

static bool note_ports_get (const clap_plugin_t* p, uint32_t index, bool is_input, clap_note_port_info_t* info)
{
    (void) is_input;
    memset (info, 0, sizeof (*info));
    info->id = index;
    info->supported_dialects = self_of (p)->kind == 0 ? CLAP_NOTE_DIALECT_CLAP : CLAP_NOTE_DIALECT_MIDI;
    info->preferred_dialect = info->supported_dialects;
    return true;
}

static const clap_plugin_note_ports_t note_ports_ext = { note_ports_count, note_ports_get };

static uint32_t latency_get (const clap_plugin_t* p) { (void) p; return 64; }
static const clap_plugin_latency_t latency_ext = { latency_get };

/* State: "VTST" then the three values. */
static bool state_save (const clap_plugin_t* p, const clap_ostream_t* stream)
{
    test_plugin* s = self_of (p);
    char bytes[4 + 3 * sizeof (double)];
    memcpy (bytes, "VTST", 4);
    memcpy (bytes + 4, &s->gain, sizeof (double));
    memcpy (bytes + 4 + sizeof (double), &s->steps, sizeof (double));
    memcpy (bytes + 4 + 2 * sizeof (double), &s->hidden, sizeof (double));
    /* Written in two pieces, as plugins do. */
    return stream->write (stream, bytes, 4) == 4 && stream->write (stream, bytes + 4, sizeof (bytes) - 4) == (int64_t) (sizeof (bytes) - 4);
}

static bool state_load (const clap_plugin_t* p, const clap_istream_t* stream)
{
    test_plugin* s = self_of (p);
    char bytes[4 + 3 * sizeof (double)];
    int64_t got = 0;
    while (got < (int64_t) sizeof (bytes))
    {
        int64_t n = stream->read (stream, bytes + got, sizeof (bytes) - (uint64_t) got);
        if (n <= 0)
            break;
        got += n;
    }
    if (got != (int64_t) sizeof (bytes) || memcmp (bytes, "VTST", 4) != 0)
        return false;
    memcpy (&s->gain, bytes + 4, sizeof (double));
    memcpy (&s->steps, bytes + 4 + sizeof (double), sizeof (double));
    memcpy (&s->hidden, bytes + 4 + 2 * sizeof (double), sizeof (double));
    return true;
}

static const clap_plugin_state_t state_ext = { state_save, state_load };

/* The notes plugin's web view: its page, and an echo of every message. */
static int32_t webview_get_uri (const clap_plugin_t* p, char* out, uint32_t capacity)
{
    (void) p;
    const char* uri = getenv ("VELMOR_TEST_CLAP_SCREEN");
    if (uri == NULL || *uri == 0)
        uri = "/index.html";
    if (out != NULL && capacity > 0)
        snprintf (out, capacity, "%s", uri);
    return (int32_t) strlen (uri);
}

static bool webview_get_resource (const clap_plugin_t* p, const char* path, char* mime, uint32_t capacity, const clap_ostream_t* target)
{
    (void) p;
    if (strcmp (path, "/index.html") != 0)
        return false;
    snprintf (mime, capacity, "text/html");
    const char* page = "<html>notes</html>";
    return target->write (target, page, strlen (page)) == (int64_t) strlen (page);
}

static bool webview_receive (const clap_plugin_t* p, const void* buffer, uint32_t size)
{
    test_plugin* s = self_of (p);

    /* A few words ask things of the host instead of echoing. */
    const clap_host_t* h = s->host;
    if (size == 7 && memcmp (buffer, "restart", 7) == 0) { h->request_restart (h); return true; }
    if (size == 8 && memcmp (buffer, "callback", 8) == 0) { h->request_callback (h); return true; }
    if (size == 6 && memcmp (buffer, "rescan", 6) == 0)
    {
        const clap_host_params_t* params = (const clap_host_params_t*) h->get_extension (h, CLAP_EXT_PARAMS);
        params->rescan (h, CLAP_PARAM_RESCAN_ALL);
        return true;
    }
    if (size == 5 && memcmp (buffer, "flush", 5) == 0)
    {
        const clap_host_params_t* params = (const clap_host_params_t*) h->get_extension (h, CLAP_EXT_PARAMS);
        params->request_flush (h);
        return true;
    }
    if (size == 5 && memcmp (buffer, "dirty", 5) == 0)
    {
        const clap_host_state_t* state = (const clap_host_state_t*) h->get_extension (h, CLAP_EXT_STATE);
        state->mark_dirty (h);
        return true;
    }

    const test_host_webview* host = (const test_host_webview*) s->host->get_extension (s->host, "clap.webview/3");
    return host != NULL && host->send (s->host, buffer, size);
}

static const test_webview webview_ext = { webview_get_uri, webview_get_resource, webview_receive };

/* The window plugin's GUI: nothing is drawn, every request is recorded. */
static bool gui_is_api_supported (const clap_plugin_t* p, const char* api, bool floating)
{
    (void) p;
    return strcmp (api, CLAP_WINDOW_API_X11) == 0 && ! floating;
}
static bool gui_get_preferred_api (const clap_plugin_t* p, const char** api, bool* floating)
{
    (void) p;
    *api = CLAP_WINDOW_API_X11;
    *floating = false;
    return true;
}
static bool gui_create (const clap_plugin_t* p, const char* api, bool floating)
{
    (void) p; (void) floating;
    velmor_test_clap_stats.guiCreated = strcmp (api, CLAP_WINDOW_API_X11) == 0;
    return velmor_test_clap_stats.guiCreated;
}
static void gui_destroy (const clap_plugin_t* p) { (void) p; velmor_test_clap_stats.guiCreated = 0; }
static bool gui_set_scale (const clap_plugin_t* p, double scale) { (void) p; velmor_test_clap_stats.guiScale = scale; return true; }
static bool gui_get_size (const clap_plugin_t* p, uint32_t* w, uint32_t* h)
{
    *w = self_of (p)->width;
    *h = self_of (p)->height;
    return true;
}
static bool gui_can_resize (const clap_plugin_t* p) { (void) p; return true; }
static bool gui_get_resize_hints (const clap_plugin_t* p, clap_gui_resize_hints_t* hints) { (void) p; (void) hints; return false; }
static bool gui_adjust_size (const clap_plugin_t* p, uint32_t* w, uint32_t* h)
{
    (void) p;
    *w = *w / 10 * 10;
    *h = *h / 10 * 10;
    return true;
}
static bool gui_set_size (const clap_plugin_t* p, uint32_t w, uint32_t h)
{
    self_of (p)->width = w;
    self_of (p)->height = h;
    ++velmor_test_clap_stats.setSizeCalls;
    velmor_test_clap_stats.lastSetWidth = w;
    velmor_test_clap_stats.lastSetHeight = h;
    return true;
}
static bool gui_set_parent (const clap_plugin_t* p, const clap_window_t* window)
{
    (void) p;
    velmor_test_clap_stats.guiParent = window->x11;
    return strcmp (window->api, CLAP_WINDOW_API_X11) == 0 && window->x11 != 0;
}
static bool gui_set_transient (const clap_plugin_t* p, const clap_window_t* window) { (void) p; (void) window; return false; }
static void gui_suggest_title (const clap_plugin_t* p, const char* title) { (void) p; (void) title; }
static bool gui_show (const clap_plugin_t* p) { (void) p; ++velmor_test_clap_stats.shows; return true; }
static bool gui_hide (const clap_plugin_t* p) { (void) p; ++velmor_test_clap_stats.hides; return true; }

static const clap_plugin_gui_t gui_ext = { gui_is_api_supported, gui_get_preferred_api, gui_create, gui_destroy,
                                           gui_set_scale, gui_get_size, gui_can_resize, gui_get_resize_hints,
                                           gui_adjust_size, gui_set_size, gui_set_parent, gui_set_transient,
                                           gui_suggest_title, gui_show, gui_hide };

/* The plugin. */
static bool plugin_init (const clap_plugin_t* p)
{
    const clap_host_t* h = self_of (p)->host;
    velmor_test_clap_stats.hostOffersGui = h->get_extension (h, CLAP_EXT_GUI) != NULL;
    velmor_test_clap_stats.hostOffersLog = h->get_extension (h, "clap.log") != NULL;
    velmor_test_clap_stats.hostOffersUnknown = h->get_extension (h, "clap.nothing") != NULL;
    const clap_host_thread_check_t* check = (const clap_host_thread_check_t*) h->get_extension (h, CLAP_EXT_THREAD_CHECK);
    velmor_test_clap_stats.hostOffersThreadCheck = check != NULL;
    if (check != NULL)
    {
        velmor_test_clap_stats.audioThreadInInit = check->is_audio_thread (h);
        velmor_test_clap_stats.mainThreadInInit = check->is_main_thread (h);
    }
#ifdef VARIANT_PLUGIN_INIT_FAILS
    return false;
#else
    return true;
#endif
}

static void plugin_destroy (const clap_plugin_t* p) { free (self_of (p)); }

static bool plugin_activate (const clap_plugin_t* p, double rate, uint32_t min_frames, uint32_t max_frames)
{
    (void) p; (void) rate; (void) min_frames; (void) max_frames;
    ++velmor_test_clap_stats.activations;
    return true;
}

static void plugin_deactivate (const clap_plugin_t* p) { (void) p; }
static bool plugin_start_processing (const clap_plugin_t* p) { (void) p; ++velmor_test_clap_stats.startProcessing; return true; }
static void plugin_stop_processing (const clap_plugin_t* p)
{
    const clap_host_t* h = self_of (p)->host;
    const clap_host_thread_check_t* check = (const clap_host_thread_check_t*) h->get_extension (h, CLAP_EXT_THREAD_CHECK);
    if (check != NULL)
    {
        velmor_test_clap_stats.audioThreadInStop = check->is_audio_thread (h);
        velmor_test_clap_stats.mainThreadInStop = check->is_main_thread (h);
    }
    ++velmor_test_clap_stats.stopProcessing;
}
static void plugin_reset (const clap_plugin_t* p) { (void) p; }

static void apply_events (test_plugin* s, const clap_input_events_t* in, const clap_output_events_t* out)
{
    uint32_t count = in->size (in);
    velmor_test_clap_stats.lastEventCount = (int) count;
    velmor_test_clap_stats.lastNoteOns = velmor_test_clap_stats.lastNoteOffs = 0;
    velmor_test_clap_stats.lastMidi = velmor_test_clap_stats.lastParamEvents = 0;

    for (uint32_t i = 0; i < count; ++i)
    {
        const clap_event_header_t* header = in->get (in, i);
        if (header->space_id != CLAP_CORE_EVENT_SPACE_ID)
            continue;
        if (header->type == CLAP_EVENT_PARAM_VALUE)
        {
            const clap_event_param_value_t* change = (const clap_event_param_value_t*) header;
            double* v = value_of (s, change->param_id);
            if (v != NULL)
                *v = change->value;
            ++velmor_test_clap_stats.lastParamEvents;
            velmor_test_clap_stats.lastParamValue = change->value;
            velmor_test_clap_stats.lastParamId = change->param_id;
        }
        else if (header->type == CLAP_EVENT_NOTE_ON || header->type == CLAP_EVENT_NOTE_OFF)
        {
            if (header->type == CLAP_EVENT_NOTE_ON)
                ++velmor_test_clap_stats.lastNoteOns;
            else
                ++velmor_test_clap_stats.lastNoteOffs;
            out->try_push (out, header);
        }
        else if (header->type == CLAP_EVENT_MIDI)
        {
            ++velmor_test_clap_stats.lastMidi;
            out->try_push (out, header);
        }
    }
}

static clap_process_status plugin_process (const clap_plugin_t* p, const clap_process_t* process)
{
    test_plugin* s = self_of (p);
    velmor_test_clap_stats.lastFrames = process->frames_count;
    velmor_test_clap_stats.lastTempo = process->transport != NULL ? process->transport->tempo : 0.0;
    apply_events (s, process->in_events, process->out_events);

#ifdef VARIANT_PROCESS_ERROR
    return CLAP_PROCESS_ERROR;
#else
    if (s->kind != 1 && process->audio_outputs_count > 0)
    {
        for (uint32_t c = 0; c < 2; ++c)
        {
            float* out = process->audio_outputs[0].data32[c];
            const float* in = process->audio_inputs[0].data32[c];
            const float* side = s->kind == 0 ? process->audio_inputs[1].data32[0] : NULL;
            for (uint32_t i = 0; i < process->frames_count; ++i)
                out[i] = (float) (in[i] * s->gain) + (side != NULL ? side[i] : 0.0f);
        }
    }
    return CLAP_PROCESS_CONTINUE;
#endif
}

static const void* plugin_get_extension (const clap_plugin_t* p, const char* id)
{
    test_plugin* s = self_of (p);
    if (s->kind == 2)
        return strcmp (id, CLAP_EXT_GUI) == 0 ? (const void*) &gui_ext : NULL;
    if (strcmp (id, CLAP_EXT_NOTE_PORTS) == 0) return &note_ports_ext;
    if (s->kind == 1)
        return strcmp (id, "clap.webview/3") == 0 ? (const void*) &webview_ext : NULL;
    if (strcmp (id, CLAP_EXT_PARAMS) == 0) return &params_ext;
    if (strcmp (id, CLAP_EXT_AUDIO_PORTS) == 0) return &audio_ports_ext;
    if (strcmp (id, CLAP_EXT_LATENCY) == 0) return &latency_ext;
    if (strcmp (id, CLAP_EXT_STATE) == 0) return &state_ext;
    return NULL;
}

static void plugin_on_main_thread (const clap_plugin_t* p) { (void) p; }

static const char* gain_features[] = { CLAP_PLUGIN_FEATURE_AUDIO_EFFECT, NULL };
static const char* notes_features[] = { "note-effect", NULL };

static const clap_plugin_descriptor_t descriptors[] = {
    { CLAP_VERSION_INIT, NULL, "No Id", "Velmor Tests", "", "", "", "1.0", "", gain_features },
#ifdef VARIANT_NO_IDS
    { CLAP_VERSION_INIT, NULL, "No Id Either", "Velmor Tests", "", "", "", "1.0", "", gain_features },
#else
    { CLAP_VERSION_INIT, "velmor.test.gain", "Test Gain", "Velmor Tests", "", "", "", "1.2", "", gain_features },
    { CLAP_VERSION_INIT, "velmor.test.notes", "Test Notes", "Velmor\xff Tests", "", "", "", "0.9", "", notes_features },
    { CLAP_VERSION_INIT, "velmor.test.window", "Test Window", "Velmor Tests", "", "", "", "1.0", "", gain_features },
#endif
};

static uint32_t factory_count (const clap_plugin_factory_t* f) { (void) f; return sizeof (descriptors) / sizeof (descriptors[0]); }

static const clap_plugin_descriptor_t* factory_descriptor (const clap_plugin_factory_t* f, uint32_t index)
{
    (void) f;
    return index < factory_count (f) ? &descriptors[index] : NULL;
}

static const clap_plugin_t* factory_create (const clap_plugin_factory_t* f, const clap_host_t* host, const char* id)
{
    (void) f;
    int kind = strcmp (id, "velmor.test.gain") == 0 ? 0 : strcmp (id, "velmor.test.notes") == 0 ? 1
             : strcmp (id, "velmor.test.window") == 0 ? 2 : -1;
    if (kind < 0)
        return NULL;

    test_plugin* s = (test_plugin*) calloc (1, sizeof (test_plugin));
    s->host = host;
    s->kind = kind;
    s->gain = 1.0;
    s->steps = 0.0;
    s->width = 20;
    s->height = 20;
    s->plugin.desc = &descriptors[kind + 1];
    s->plugin.plugin_data = s;
    s->plugin.init = plugin_init;
    s->plugin.destroy = plugin_destroy;
    s->plugin.activate = plugin_activate;
    s->plugin.deactivate = plugin_deactivate;
    s->plugin.start_processing = plugin_start_processing;
    s->plugin.stop_processing = plugin_stop_processing;
    s->plugin.reset = plugin_reset;
    s->plugin.process = plugin_process;
    s->plugin.get_extension = plugin_get_extension;
    s->plugin.on_main_thread = plugin_on_main_thread;
    return &s->plugin;
}

static const clap_plugin_factory_t factory = { factory_count, factory_descriptor, factory_create };

static bool entry_init (const char* path)
{
    (void) path;
    ++velmor_test_clap_stats.entryInits;
#ifdef VARIANT_INIT_REFUSED
    return false;
#else
    return true;
#endif
}

static void entry_deinit (void) { ++velmor_test_clap_stats.entryDeinits; }

static const void* entry_get_factory (const char* id)
{
#ifdef VARIANT_NO_FACTORY
    (void) id;
    return NULL;
#else
    return strcmp (id, CLAP_PLUGIN_FACTORY_ID) == 0 ? &factory : NULL;
#endif
}

__attribute__ ((visibility ("default"))) const clap_plugin_entry_t clap_entry = {
#ifdef VARIANT_OLD_VERSION
    { 0, 9, 0 },
#else
    CLAP_VERSION_INIT,
#endif
    entry_init, entry_deinit, entry_get_factory
};
