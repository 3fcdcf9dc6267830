-- Builds an Ardour session for the export checks: a stereo track holding a recorded sine (the dummy
-- engine's own generator), the plug-in in the format asked for on that track, then saves it.
-- The plug-in starts as a new instance does: with the INIT preset of the HOME it runs in.
-- Environment: TESSMAR_SESSION (folder), TESSMAR_FORMAT (vst3 | lv2), TESSMAR_RATE, TESSMAR_BLOCK,
-- TESSMAR_SECONDS (length of the recording), TESSMAR_MONITOR ("input": the track plays its live input,
-- not the recording, which then only gives the session its range), TESSMAR_AFTER (the URI of an LV2
-- plug-in put after it on the track, such as Ardour's own "urn:ardour:a-delay").
local folder = assert(os.getenv("TESSMAR_SESSION"), "TESSMAR_SESSION is not set")
local format = os.getenv("TESSMAR_FORMAT") or "vst3"
local rate = tonumber(os.getenv("TESSMAR_RATE") or "48000")
local block = tonumber(os.getenv("TESSMAR_BLOCK") or "256")
local seconds = tonumber(os.getenv("TESSMAR_SECONDS") or "4")
local name = folder:match("([^/]+)/*$")

local backend = AudioEngine:set_backend("None (Dummy)", "", "")
assert(backend ~= nil, "no dummy engine")
backend:set_device_name("Sine Wave")
backend:set_sample_rate(rate)
backend:set_buffer_size(block)
assert(AudioEngine:start(false) == 0, "the dummy engine did not start")
assert(create_session(folder, name, rate), "cannot create the session")

local tracks = Session:new_audio_track(2, 2, nil, 1, "Tone", ARDOUR.PresentationInfo.max_order,
                                       ARDOUR.TrackMode.Normal, true)
local track = tracks:front()
track:rec_enable_control():set_value(1, PBD.GroupControlDisposition.NoGroup)
Session:maybe_enable_record(false)
Session:request_roll(ARDOUR.TransportRequestSource.TRS_UI)
ARDOUR.LuaAPI.usleep(math.floor((seconds + 0.5) * 1000000))
Session:request_stop(false, false, ARDOUR.TransportRequestSource.TRS_UI)
ARDOUR.LuaAPI.usleep(500000)
track:rec_enable_control():set_value(0, PBD.GroupControlDisposition.NoGroup)
Session:disable_record(false, false)

local ids = { vst3 = "ABCDEF019182FAEB546F727654736D72", lv2 = "https://torv-audio.example/plugins/tessmar" }
local types = { vst3 = ARDOUR.PluginType.VST3, lv2 = ARDOUR.PluginType.LV2 }
local plugin = ARDOUR.LuaAPI.new_plugin(Session, assert(ids[format], "unknown format " .. format), types[format], "")
assert(not plugin:isnil(), "the plug-in did not load")
assert(track:add_processor_by_index(plugin, 0, nil, true) == 0, "the track did not take the plug-in")
local after = os.getenv("TESSMAR_AFTER") or ""
if after ~= "" then
    local next = ARDOUR.LuaAPI.new_plugin(Session, after, ARDOUR.PluginType.LV2, "")
    assert(not next:isnil(), "the plug-in " .. after .. " did not load")
    assert(track:add_processor_by_index(next, 1, nil, true) == 0, "the track did not take " .. after)
end
ARDOUR.LuaAPI.usleep(300000)

if os.getenv("TESSMAR_MONITOR") == "input" then
    track:monitoring_control():set_value(ARDOUR.MonitorChoice.MonitorInput, PBD.GroupControlDisposition.NoGroup)
end

local playlist = track:playlist()
print("regions", playlist:region_list():size(), "session range", Session:current_start_sample(), Session:current_end_sample())
assert(Session:save_state("", false, false, false, false, false) == 0, "cannot save the session")
-- The caller takes this line as the session's success (see tools/ardour-exports.sh).
print("saved " .. folder)
io.stdout:flush()
close_session()
