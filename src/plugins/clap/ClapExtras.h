#pragma once

// The parts of the CLAP interface that the headers we build against don't
// carry, declared exactly as CLAP lays them out: the web-view extension
// ("clap.webview/3") and the host's log ("clap.log"). The size checks hold the layout to the ABI.

#include <clap/plugin.h>
#include <clap/host.h>
#include <clap/stream.h>

#include <cstddef>
#include <cstdint>

extern "C" {

static const char VELMOR_CLAP_EXT_WEBVIEW[] = "clap.webview/3";

typedef struct clap_plugin_webview
{
    // The page's address; answers its length without the terminator (below 1: none).
    int32_t (CLAP_ABI* get_uri) (const clap_plugin_t* plugin, char* out_buffer, uint32_t out_buffer_capacity);
    // One of the page's files, written to `target`; its MIME type into `mime`.
    bool (CLAP_ABI* get_resource) (const clap_plugin_t* plugin, const char* path, char* mime, uint32_t mime_capacity,
                                   const clap_ostream_t* target);
    // A message from the page.
    bool (CLAP_ABI* receive) (const clap_plugin_t* plugin, const void* buffer, uint32_t size);
} clap_plugin_webview_t;

// The host's log ("clap.log").
static const char VELMOR_CLAP_EXT_LOG[] = "clap.log";

typedef int32_t clap_log_severity;

typedef struct clap_host_log
{
    void (CLAP_ABI* log) (const clap_host_t* host, clap_log_severity severity, const char* msg);
} clap_host_log_t;

typedef struct clap_host_webview
{
    // A message for the page; any thread.
    bool (CLAP_ABI* send) (const clap_host_t* host, const void* buffer, uint32_t size);
} clap_host_webview_t;
}

static_assert (sizeof (clap_plugin_webview_t) == 3 * sizeof (void*), "clap_plugin_webview layout");
static_assert (offsetof (clap_plugin_webview_t, receive) == 2 * sizeof (void*), "clap_plugin_webview layout");
static_assert (sizeof (clap_host_log_t) == sizeof (void*), "clap_host_log layout");
static_assert (sizeof (clap_host_webview_t) == sizeof (void*), "clap_host_webview layout");
