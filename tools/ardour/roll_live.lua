-- Plays a saved session on JACK with a steady live input (the "Tessmar Steady Input" script ahead of
-- the plug-in) while jack_rec records the master bus: stopped, then three rolls from the session's
-- start, so the recording holds the play starts as a listener hears them.
-- Environment: TESSMAR_SESSION (folder), TESSMAR_RATE, TESSMAR_BLOCK.
local folder = assert(os.getenv("TESSMAR_SESSION"), "TESSMAR_SESSION is not set")
local rate = tonumber(os.getenv("TESSMAR_RATE") or "48000")
local block = tonumber(os.getenv("TESSMAR_BLOCK") or "256")
local name = folder:match("([^/]+)/*$")

local backend = AudioEngine:set_backend("JACK", "", "")
assert(backend ~= nil, "no JACK engine")
backend:set_sample_rate(rate)
backend:set_buffer_size(block)
assert(AudioEngine:start(false) == 0, "JACK did not start")
assert(load_session(folder, name), "cannot load the session " .. folder)

local track = Session:route_by_name("Tone")
local input = ARDOUR.LuaAPI.new_luaproc(Session, "Tessmar Steady Input")
assert(not input:isnil(), "no steady input script")
assert(track:add_processor_by_index(input, 0, nil, true) == 0)
-- An effect after the plug-in is left out: its echo of a step would read as another step.
local after = track:nth_plugin(2)
if not after:isnil() then
    after:deactivate()
end
-- The recording's own sound is not wanted: the track plays what comes in.
track:monitoring_control():set_value(ARDOUR.MonitorChoice.MonitorInput, PBD.GroupControlDisposition.NoGroup)

print("ready")
io.stdout:flush()
ARDOUR.LuaAPI.usleep(1000000)
for _ = 1, 3 do
    Session:request_locate(0, false, ARDOUR.LocateTransportDisposition.MustStop, ARDOUR.TransportRequestSource.TRS_UI)
    ARDOUR.LuaAPI.usleep(700000)
    Session:request_roll(ARDOUR.TransportRequestSource.TRS_UI)
    ARDOUR.LuaAPI.usleep(1500000)
    Session:request_stop(false, false, ARDOUR.TransportRequestSource.TRS_UI)
    ARDOUR.LuaAPI.usleep(500000)
end
print("done")
close_session()
