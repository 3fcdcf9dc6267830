-- Builds a session of many tracks, one plug-in instance on each, on the running JACK server, and
-- measures what a user of a large session meets: the memory and time the instances take as they are
-- added, and the late cycles JACK reports with the transport stopped and rolling.
-- Environment: TESSMAR_SESSION (folder), TESSMAR_PLUGIN (lv2 | vst3 | plate | none), TESSMAR_TRACKS,
-- TESSMAR_SECONDS (length of each stopped and rolling phase), TESSMAR_JACK_LOG (jackd's output, whose
-- "was not finished" lines are the late cycles).
local folder = assert(os.getenv("TESSMAR_SESSION"), "TESSMAR_SESSION is not set")
local which = os.getenv("TESSMAR_PLUGIN") or "lv2"
local count = tonumber(os.getenv("TESSMAR_TRACKS") or "16")
local seconds = tonumber(os.getenv("TESSMAR_SECONDS") or "60")
local jack_log = assert(os.getenv("TESSMAR_JACK_LOG"), "TESSMAR_JACK_LOG is not set")
local name = folder:match("([^/]+)/*$")

local function resident_kb()
    local f = assert(io.open("/proc/self/status", "r"))
    local kb = 0
    for line in f:lines() do
        local v = line:match("^VmRSS:%s+(%d+)")
        if v then kb = tonumber(v) end
    end
    f:close()
    return kb
end

-- Wall-clock milliseconds.
local function now_ms()
    local p = io.popen("date +%s%N")
    local ns = tonumber(p:read("*l"))
    p:close()
    return ns / 1000000.0
end

local function late_cycles()
    local f = io.open(jack_log, "r")
    if f == nil then return 0 end
    local n = 0
    for line in f:lines() do
        if line:find("was not finished", 1, true) then n = n + 1 end
    end
    f:close()
    return n
end

local backend = AudioEngine:set_backend("JACK", "", "")
assert(backend ~= nil, "no JACK backend")
assert(AudioEngine:start(false) == 0, "the JACK engine did not start")
assert(create_session(folder, name, 48000), "cannot create the session")

local tracks = Session:new_audio_track(2, 2, nil, count, "T", ARDOUR.PresentationInfo.max_order,
                                       ARDOUR.TrackMode.Normal, true)
assert(tracks:size() == count, "not all tracks were made")
ARDOUR.LuaAPI.usleep(500000)

local ids = { vst3 = "ABCDEF019182FAEB546F727654736D72", lv2 = "https://torv-audio.example/plugins/tessmar",
              plate = "urn:dragonfly:plate" }
local types = { vst3 = ARDOUR.PluginType.VST3, lv2 = ARDOUR.PluginType.LV2, plate = ARDOUR.PluginType.LV2 }
local before = resident_kb()
local t0 = now_ms()
if which ~= "none" then
    for t in tracks:iter() do
        local plugin = ARDOUR.LuaAPI.new_plugin(Session, assert(ids[which], "unknown plug-in " .. which), types[which], "")
        assert(not plugin:isnil(), "the plug-in did not load")
        assert(t:add_processor_by_index(plugin, 0, nil, true) == 0, "the track did not take the plug-in")
    end
end
local t1 = now_ms()
ARDOUR.LuaAPI.usleep(1000000)
local after = resident_kb()
print(string.format("instances %s %d: resident before %d kB after %d kB, %.1f kB an instance, added in %.0f ms",
                    which, count, before, after, (after - before) / count, t1 - t0))

local l0 = late_cycles()
ARDOUR.LuaAPI.usleep(math.floor(seconds * 1000000))
local l1 = late_cycles()
Session:request_roll(ARDOUR.TransportRequestSource.TRS_UI)
ARDOUR.LuaAPI.usleep(math.floor(seconds * 1000000))
Session:request_stop(false, false, ARDOUR.TransportRequestSource.TRS_UI)
local l2 = late_cycles()
print(string.format("late %s: stopped %d, rolling %d (%d s each)", which, l1 - l0, l2 - l1, seconds))
io.stdout:flush()
close_session()
