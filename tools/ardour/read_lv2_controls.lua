-- Reads the controls Ardour keeps for the LV2's parameters (its generic controls and automation
-- lanes show these) after the session has rolled a while on the dummy engine, and prints each with
-- its value. Environment: TESSMAR_SESSION (a session from make_session.lua with TESSMAR_FORMAT=lv2).
local folder = assert(os.getenv("TESSMAR_SESSION"), "TESSMAR_SESSION is not set")
local name = folder:match("([^/]+)/*$")
local backend = AudioEngine:set_backend("None (Dummy)", "", "")
backend:set_device_name("Silence")
backend:set_sample_rate(48000)
backend:set_buffer_size(256)
assert(AudioEngine:start(false) == 0, "the dummy engine did not start")
assert(load_session(folder, name), "cannot load the session " .. folder)
Session:request_roll(ARDOUR.TransportRequestSource.TRS_UI)
ARDOUR.LuaAPI.usleep(1500000)

local controls = Session:route_by_name("Tone"):nth_plugin(0):to_automatable()
-- LV2 properties are automation parameters of their own type (8, PluginPropertyAutomation, which
-- Ardour's Lua does not name), keyed by the property's URID.
local found = 0
for urid = 1, 2000 do
    local c = controls:automation_control(Evoral.Parameter(8, 0, urid), false)
    if c ~= nil and not c:isnil() then
        found = found + 1
        print(string.format("%s = %.4f", c:name():gsub("^property%-[^:]*:[^:]*:", ""), c:get_value()))
    end
end
print("properties", found)
close_session()
