-- Records a two-state control of the track's plug-in in Write mode while the session rolls on the
-- dummy engine, as a user clicks it: on just after the start, off at TESSMAR_OFF seconds, on again at
-- TESSMAR_ON; then plays the lane (Play mode), saves the session and prints the lane's points.
-- Environment: TESSMAR_SESSION (a session from make_session.lua), TESSMAR_CONTROL (the control's
-- name, "Tess Level" by default), TESSMAR_OFF (3.9), TESSMAR_ON (6.82), TESSMAR_ALSO (other controls
-- set first, "NAME=VALUE;NAME=VALUE").
local folder = assert(os.getenv("TESSMAR_SESSION"), "TESSMAR_SESSION is not set")
local name = folder:match("([^/]+)/*$")
local wanted = os.getenv("TESSMAR_CONTROL") or "Tess Level"
local off_at = tonumber(os.getenv("TESSMAR_OFF") or "3.9")
local on_at = tonumber(os.getenv("TESSMAR_ON") or "6.82")

local backend = AudioEngine:set_backend("None (Dummy)", "", "")
backend:set_device_name("Silence")
backend:set_sample_rate(tonumber(os.getenv("TESSMAR_RATE") or "48000"))
backend:set_buffer_size(tonumber(os.getenv("TESSMAR_BLOCK") or "256"))
assert(AudioEngine:start(false) == 0, "the dummy engine did not start")
assert(load_session(folder, name), "cannot load the session " .. folder)
local rate = Session:nominal_sample_rate()
local controls = Session:route_by_name("Tone"):nth_plugin(0):to_automatable()

-- A VST3 parameter by its name; an LV2 property (type 8, keyed by its URID) by the ID in its URI.
local function find(label)
    local id = label:gsub(" ", "_20")
    for urid = 1, 3000 do
        local c = controls:automation_control(Evoral.Parameter(8, 0, urid), false)
        if c ~= nil and not c:isnil() and c:name():gsub("^property%-[^:]*:[^:]*:", "") == id then
            return c
        end
    end
    for i = 0, 64 do
        local c = controls:automation_control(Evoral.Parameter(ARDOUR.AutomationType.PluginAutomation, 0, i), false)
        if c ~= nil and not c:isnil() and c:name() == label then
            return c
        end
    end
    return nil
end

local control = assert(find(wanted), "no control " .. wanted)
for item in (os.getenv("TESSMAR_ALSO") or ""):gmatch("[^;]+") do
    local label, value = item:match("^(.-)=(.*)$")
    assert(find(label), "no control " .. label):set_value(tonumber(value), PBD.GroupControlDisposition.NoGroup)
end
local desc = control:desc()
print("control", control:name(), "toggled", desc.toggled, "integer", desc.integer_step)
local function set(v)
    control:set_value(v, PBD.GroupControlDisposition.NoGroup)
end

control:set_automation_state(ARDOUR.AutoState.Write)
Session:request_locate(0, false, ARDOUR.LocateTransportDisposition.MustStop, ARDOUR.TransportRequestSource.TRS_UI)
ARDOUR.LuaAPI.usleep(300000)
Session:request_roll(ARDOUR.TransportRequestSource.TRS_UI)
local clicks = { { 0.2, desc.upper }, { off_at, desc.lower }, { on_at, desc.upper } }
local next_click = 1
local last = on_at + 2.5
while true do
    local t = Session:transport_sample() / rate
    if next_click <= #clicks and t >= clicks[next_click][1] then
        set(clicks[next_click][2])
        next_click = next_click + 1
    end
    if t >= last then
        break
    end
    ARDOUR.LuaAPI.usleep(1000)
end
Session:request_stop(false, false, ARDOUR.TransportRequestSource.TRS_UI)
ARDOUR.LuaAPI.usleep(500000)
control:set_automation_state(ARDOUR.AutoState.Play)
for point in control:alist():events():iter() do
    print(string.format("point %.4f s %.2f", point.when:samples() / rate, point.value))
end
assert(Session:save_state("", false, false, false, false, false) == 0, "cannot save the session")
-- The caller takes this line as the recording's success.
print("saved " .. folder)
io.stdout:flush()
close_session()
