-- Exports a saved session's range from the master bus as 32-bit float WAV, on the engine asked for.
-- Environment: TESSMAR_SESSION (folder), TESSMAR_ENGINE ("None (Dummy)" or "JACK"), TESSMAR_RATE,
-- TESSMAR_BLOCK, TESSMAR_OUT (the file to write, without ".wav"), TESSMAR_DEVICE (the dummy engine's
-- input generator, "Silence" by default), TESSMAR_AGAIN (set: a second export from the same load,
-- TESSMAR_OUT with "-again", so the plug-ins play a roll after one they played before). The export
-- preset comes from the HOME's Ardour configuration (tools/ardour-exports.sh writes it).
local folder = assert(os.getenv("TESSMAR_SESSION"), "TESSMAR_SESSION is not set")
local engine = os.getenv("TESSMAR_ENGINE") or "None (Dummy)"
local rate = tonumber(os.getenv("TESSMAR_RATE") or "48000")
local block = tonumber(os.getenv("TESSMAR_BLOCK") or "256")
local out = assert(os.getenv("TESSMAR_OUT"), "TESSMAR_OUT is not set")
local name = folder:match("([^/]+)/*$")

local backend = AudioEngine:set_backend(engine, "", "")
assert(backend ~= nil, "no engine " .. engine)
if engine == "None (Dummy)" then
    backend:set_device_name(os.getenv("TESSMAR_DEVICE") or "Silence")
end
backend:set_sample_rate(rate)
backend:set_buffer_size(block)
assert(AudioEngine:start(false) == 0, "the engine did not start: " .. engine)
assert(load_session(folder, name), "cannot load the session " .. folder)
print("engine", AudioEngine:current_backend_name(), "rate", Session:nominal_sample_rate(),
      "block", Session:get_block_size())

-- Settled first: an export started as the session loads made Ardour 7.3 abort in its own
-- export teardown now and then.
ARDOUR.LuaAPI.usleep(1000000)
local function export_as(path)
    local export = Session:simple_export()
    assert(export:set_preset("5a3c9d4e-2b17-4f0a-9c61-7e8d0b2a4f11"), "no float WAV export preset")
    export:set_folder(path:match("^(.*)/[^/]*$"))
    export:set_name(path:match("([^/]+)$"))
    export:set_range(Session:current_start_sample(), Session:current_end_sample())
    assert(export:check_outputs(), "the export has no outputs")
    assert(export:run_export(), "the export failed")
    -- Ardour 7.3 may abort in its own export teardown as the script ends (a double free in
    -- PortExportChannel): the caller takes this line, not the exit status, as the export's success.
    print("exported " .. path .. ".wav")
    io.stdout:flush()
end
export_as(out)
-- An empty value counts as unset, as the caller passes it for a single export.
if (os.getenv("TESSMAR_AGAIN") or "") ~= "" then
    ARDOUR.LuaAPI.usleep(500000)
    export_as(out .. "-again")
end
close_session()
