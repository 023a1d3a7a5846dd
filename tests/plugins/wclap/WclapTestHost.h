#pragma once

// A small native CLAP host for the bridge's tests: it records what the plugin
// asks of it, offers the extensions a test chooses, and gives event lists and
// streams over plain vectors.

#include "plugins/wclap/ClapAbi.h"
#include "plugins/wclap/Wclap.h"
#include "plugins/wclap/WclapBridge.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace wclap_test
{
inline std::string fixture (const std::string& name) { return std::string (VELMOR_WCLAP_FIXTURES) + "/" + name; }

struct TestHost
{
    clap_host_t host {};
    std::set<std::string> offered { WCLAP_EXT_LOG, WCLAP_EXT_WEBVIEW, "clap.not-offered" };
    std::vector<std::string> logLines;
    std::vector<std::string> webviewMessages;

    wclap_host_log_t log {};
    wclap_host_webview_t webview {};
    wclap_host_track_info_t trackInfo {};
    clap_host_timer_support_t timers {};
    const char* trackPortType = "stereo";
    uint64_t trackFlags = WCLAP_TRACK_INFO_HAS_AUDIO_CHANNEL;
    bool timerAccepted = true;

    TestHost()
    {
        host.clap_version = CLAP_VERSION;
        host.host_data = this;
        host.name = "Velmor";
        host.vendor = "Velmor Tests";
        host.url = nullptr;
        host.version = "1.0";
        host.get_extension = [] (const clap_host_t* h, const char* id) -> const void* {
            auto& self = *static_cast<TestHost*> (h->host_data);
            if (self.offered.count (id) == 0)
                return nullptr;
            if (std::strcmp (id, WCLAP_EXT_LOG) == 0)
                return &self.log;
            if (std::strcmp (id, WCLAP_EXT_WEBVIEW) == 0)
                return &self.webview;
            if (std::strcmp (id, WCLAP_EXT_TRACK_INFO) == 0)
                return &self.trackInfo;
            if (std::strcmp (id, CLAP_EXT_TIMER_SUPPORT) == 0)
                return &self.timers;
            return &self.log; // any non-null answer
        };
        host.request_restart = [] (const clap_host_t*) {};
        host.request_process = [] (const clap_host_t*) {};
        host.request_callback = [] (const clap_host_t*) {};
        log.log = [] (const clap_host_t* h, int32_t, const char* message) {
            static_cast<TestHost*> (h->host_data)->logLines.emplace_back (message);
        };
        trackInfo.get = [] (const clap_host_t* h, wclap_track_info_t* info) {
            auto& self = *static_cast<TestHost*> (h->host_data);
            info->flags = self.trackFlags;
            info->audio_channel_count = 2;
            info->audio_port_type = self.trackPortType;
            return true;
        };
        timers.register_timer = [] (const clap_host_t* h, uint32_t, clap_id* id) {
            if (! static_cast<TestHost*> (h->host_data)->timerAccepted)
                return false;
            *id = 17;
            return true;
        };
        timers.unregister_timer = [] (const clap_host_t*, clap_id) { return true; };
        webview.send = [] (const clap_host_t* h, const void* buffer, uint32_t size) {
            static_cast<TestHost*> (h->host_data)->webviewMessages.emplace_back (static_cast<const char*> (buffer), size);
            return true;
        };
    }
};

// Input events over a vector of owned event records.
struct EventList
{
    std::vector<std::vector<uint8_t>> events;
    clap_input_events_t in {};

    EventList()
    {
        in.ctx = this;
        in.size = [] (const clap_input_events_t* l) {
            return (uint32_t) static_cast<const EventList*> (l->ctx)->events.size();
        };
        in.get = [] (const clap_input_events_t* l, uint32_t i) {
            return reinterpret_cast<const clap_event_header_t*> (static_cast<const EventList*> (l->ctx)->events[i].data());
        };
    }

    template <typename E>
    void add (const E& event)
    {
        events.emplace_back (reinterpret_cast<const uint8_t*> (&event), reinterpret_cast<const uint8_t*> (&event) + sizeof (E));
    }
};

struct OutputList
{
    std::vector<std::vector<uint8_t>> events;
    clap_output_events_t out {};

    OutputList()
    {
        out.ctx = this;
        out.try_push = [] (const clap_output_events_t* l, const clap_event_header_t* e) {
            auto& self = *static_cast<OutputList*> (l->ctx);
            std::vector<uint8_t> copy (reinterpret_cast<const uint8_t*> (e), reinterpret_cast<const uint8_t*> (e) + e->size);
            if (e->type == CLAP_EVENT_MIDI_SYSEX)
            {
                const auto& sysex = *reinterpret_cast<const clap_event_midi_sysex_t*> (e);
                copy.insert (copy.end(), sysex.buffer, sysex.buffer + sysex.size);
            }
            self.events.push_back (std::move (copy));
            return true;
        };
    }
};

// A stream writing into bytes, taking at most chunk bytes per call.
struct OutStream
{
    std::vector<uint8_t> bytes;
    size_t chunk = 1000;
    int calls = 0;
    clap_ostream_t stream {};

    OutStream()
    {
        stream.ctx = this;
        stream.write = [] (const clap_ostream_t* s, const void* buffer, uint64_t size) -> int64_t {
            auto& self = *static_cast<OutStream*> (s->ctx);
            ++self.calls;
            const auto n = std::min<uint64_t> (size, self.chunk);
            self.bytes.insert (self.bytes.end(), static_cast<const uint8_t*> (buffer), static_cast<const uint8_t*> (buffer) + n);
            return (int64_t) n;
        };
    }
};

struct InStream
{
    std::vector<uint8_t> bytes;
    size_t position = 0;
    clap_istream_t stream {};

    explicit InStream (std::vector<uint8_t> data) : bytes (std::move (data))
    {
        stream.ctx = this;
        stream.read = [] (const clap_istream_t* s, void* buffer, uint64_t size) -> int64_t {
            auto& self = *static_cast<InStream*> (s->ctx);
            const auto n = std::min<uint64_t> (size, self.bytes.size() - self.position);
            std::memcpy (buffer, self.bytes.data() + self.position, n);
            self.position += n;
            return (int64_t) n;
        };
    }
};

// An opened WCLAP closed at the end of the test.
struct OpenWclap
{
    WclapHandle* handle = nullptr;

    explicit OpenWclap (const std::string& path) : handle (wclap_open (path.c_str())) {}
    ~OpenWclap()
    {
        if (handle != nullptr)
            wclap_close (handle);
    }

    const clap_plugin_factory_t* factory() const
    {
        return static_cast<const clap_plugin_factory_t*> (wclap_get_factory (handle, CLAP_PLUGIN_FACTORY_ID));
    }

    std::string error() const
    {
        char buffer[512] = {};
        return wclap_get_error (handle, buffer, sizeof (buffer)) ? std::string (buffer) : std::string();
    }
};
} // namespace wclap_test
