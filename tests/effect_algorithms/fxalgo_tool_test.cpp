// The fxalgo tool, run as a separate program: the names it lists, the latency it prints, a render
// whose output file is read back and compared with the algorithm run directly, and one clear
// error line with a non-zero exit for bad input.
#include "algo_test_tools.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{

using namespace algo_test;

// _status is the tool's exit code, or -1 when it could not be started or did not exit normally,
// for example when a signal ended it.
struct Result
{
    int _status;
    std::string _out;
    std::string _err;
};

// popen() captures only standard output, so standard error goes to a file that is read afterwards.
// The arguments reach the shell as they are, so callers have to quote paths themselves.
Result run_tool(const std::string& args)
{
    const auto dir = std::filesystem::temp_directory_path();
    // One file per process: CTest runs the tests of this file side by side, each in its own process.
    const std::string err_path = (dir / ("fxalgo_test_stderr_" + std::to_string(getpid()) + ".txt")).string();
    // Appended piece by piece: GCC's bounds check misreads a chain of + on a literal under -O2 with a sanitizer.
    std::string cmd = "\"";
    cmd += TESSMAR_FXALGO_PATH;
    cmd += "\" " + args + " 2>\"" + err_path + "\"";
    Result res;
    FILE* pipe = popen(cmd.c_str(), "r");
    if (pipe == nullptr)
    {
        res._status = -1;
        return res;
    }
    std::array<char, 4096> buf;
    size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), pipe)) > 0)
    {
        res._out.append(buf.data(), n);
    }
    // pclose() waits for the command to end, so the error file is complete before it is read
    // below.
    const int status = pclose(pipe);
    res._status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream err(err_path);
    res._err.assign(std::istreambuf_iterator<char>(err), std::istreambuf_iterator<char>());
    err.close();
    std::filesystem::remove(err_path);
    return res;
}

// Appends the lowest byte first, as WAV requires: 32000 is 0x7D00 and becomes 00 7D 00 00.
void put_u32(std::vector<uint8_t>& v, uint32_t x)
{
    for (int i = 0; i < 4; ++i)
    {
        v.push_back(uint8_t(x >> (8 * i)));
    }
}

void put_u16(std::vector<uint8_t>& v, uint16_t x)
{
    v.push_back(uint8_t(x));
    v.push_back(uint8_t(x >> 8));
}

// 16-bit PCM mono WAV.
void write_wav16(const std::string& path, const std::vector<int16_t>& spl, uint32_t rate)
{
    std::vector<uint8_t> v;
    const uint32_t data_len = uint32_t(spl.size() * 2);
    v.insert(v.end(), { 'R', 'I', 'F', 'F' });
    // The RIFF size leaves out the first 8 bytes of the file. It covers 4 bytes of "WAVE", 24 of
    // the format chunk and 8 of the data chunk header, so 5000 samples give 36 + 10000 = 10036.
    put_u32(v, 36 + data_len);
    v.insert(v.end(), { 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ' });
    put_u32(v, 16);
    // Format 1 is integer PCM, and the second 1 is the channel count. The following fields are the
    // sample rate, bytes per second, bytes per frame and bits per sample.
    put_u16(v, 1);
    put_u16(v, 1);
    put_u32(v, rate);
    put_u32(v, rate * 2);
    put_u16(v, 2);
    put_u16(v, 16);
    v.insert(v.end(), { 'd', 'a', 't', 'a' });
    put_u32(v, data_len);
    for (int16_t s : spl)
    {
        // The conversion to unsigned keeps the two's complement bits: -1 is written as FF FF.
        put_u16(v, uint16_t(s));
    }
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the tool is started on it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(v.data()), std::streamsize(v.size()));
}

// Channels and samples of a 32-bit float WAV (format 3, or extensible); false when it is not one.
bool read_wav_float(const std::string& path, int& nbr_chn, uint32_t& rate, std::vector<float>& data)
{
    std::ifstream f(path, std::ios::binary);
    std::vector<uint8_t> v((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (v.size() < 12 || std::memcmp(v.data(), "RIFF", 4) != 0 || std::memcmp(v.data() + 8, "WAVE", 4) != 0)
    {
        return false;
    }
    auto u32 = [&](size_t p)
    { return uint32_t(v[p]) | uint32_t(v[p + 1]) << 8 | uint32_t(v[p + 2]) << 16 | uint32_t(v[p + 3]) << 24; };
    auto u16 = [&](size_t p) { return uint16_t(v[p] | v[p + 1] << 8); };
    // Stays 0 until a format chunk has been read, so a data chunk that comes before it is passed
    // over. The output arguments may already be changed when the function returns false.
    int bits = 0;
    size_t p = 12;
    while (p + 8 <= v.size())
    {
        const uint32_t len = u32(p + 4);
        if (std::memcmp(v.data() + p, "fmt ", 4) == 0)
        {
            nbr_chn = u16(p + 10);
            rate = u32(p + 12);
            bits = u16(p + 22);
        }
        else if (std::memcmp(v.data() + p, "data", 4) == 0 && bits == 32 && p + 8 + len <= v.size())
        {
            // The division drops an incomplete sample at the end of the chunk, and the copy below
            // uses the resulting size, not len.
            data.resize(len / 4);
            std::memcpy(data.data(), v.data() + p + 8, data.size() * 4);
            return true;
        }
        // Chunks are padded to an even length that the size field does not count: a chunk of 5
        // bytes advances p by 8 + 5 + 1 = 14.
        p += 8 + len + (len & 1);
    }
    return false;
}

TEST(FxalgoTool, ListsEveryRegisteredAlgorithm)
{
    const Result res = run_tool("list");
    ASSERT_EQ(res._status, 0) << res._err;
    std::string expected;
    for (const auto& entry : mfx::pi::get_algo_list())
    {
        expected += std::string(entry._id) + "\n";
    }
    // Compares the complete output, so the order of the list, a missing name and any extra line
    // all matter.
    EXPECT_EQ(res._out, expected);
}

TEST(FxalgoTool, LatencyAndParams)
{
    Result res = run_tool("latency wah1 48000");
    EXPECT_EQ(res._status, 0);
    EXPECT_EQ(res._out, "0\n");
    res = run_tool("params wah1");
    EXPECT_EQ(res._status, 0);
    // rfind() with position 0 can match only at the start, so this is a prefix test: whatever
    // follows 678.8 on the line is left open.
    EXPECT_EQ(res._out.rfind("0\tFrequency\t120..3840\t678.8", 0), 0u) << res._out;
    // The leading newline ties the match to the beginning of a line.
    EXPECT_NE(res._out.find("\n1\tSelectivity\t1..32\t5\t"), std::string::npos) << res._out;
}

TEST(FxalgoTool, RenderWritesWhatTheAlgorithmComputes)
{
    const auto dir = std::filesystem::temp_directory_path();
    const std::string in_path = (dir / "fxalgo_test_in.wav").string();
    const std::string out_path = (dir / "fxalgo_test_out.wav").string();
    // Removes the output of an earlier run, so the file read below must come from this one.
    std::filesystem::remove(out_path);
    constexpr uint32_t rate = 32000;
    const Signal noise = make_noise(5000, 21, 0.7f);
    std::vector<int16_t> spl;
    Signal x;
    for (float v : noise)
    {
        spl.push_back(int16_t(v * 32767));
        // The reference input is rebuilt from the rounded 16-bit value, not taken from the noise:
        // 0.5 becomes 16383 and then 16383 / 32768, about 0.49997. Feeding the original floats
        // would break the exact comparison at the end.
        x.push_back(float(spl.back()) / 32768.f);
    }
    write_wav16(in_path, spl, rate);

    // A bare number is a natural value and "nrm:" marks a normalised one; the direct run below
    // sets the same two parameters through the matching calls.
    const Result res = run_tool("render wah1 \"" + in_path + "\" \"" + out_path + "\" 0=2000 1=nrm:0.75");
    ASSERT_EQ(res._status, 0) << res._err;
    int nbr_chn = 0;
    uint32_t out_rate = 0;
    std::vector<float> data;
    ASSERT_TRUE(read_wav_float(out_path, nbr_chn, out_rate, data));
    EXPECT_EQ(nbr_chn, 2);
    EXPECT_EQ(out_rate, rate);
    ASSERT_EQ(data.size(), x.size() * 2);

    auto runner = make_runner("wah1", rate);
    runner->set_param_nat(0, 2000);
    runner->set_param_nrm(1, 0.75);
    const Signal y = run_mono(*runner, x);
    for (size_t i = 0; i < y.size(); ++i)
    {
        // Frames are interleaved, so sample i of the mono result must appear, bit for bit, at 2i
        // and 2i + 1.
        ASSERT_EQ(data[2 * i], y[i]) << i;
        ASSERT_EQ(data[2 * i + 1], y[i]) << i;
    }
}

TEST(FxalgoTool, BadInputGivesOneLineAndFailure)
{
    const std::string missing = (std::filesystem::temp_directory_path() / "fxalgo_no_such_file.wav").string();
    // The cases go from missing or unknown commands and names to bad rates and bad settings: 99999
    // is above the listed limit of 3840, "1" has no equals sign, and 2 is outside the normalised
    // range.
    const char* cases[] = {
        "",
        "nonsense",
        "params no_such_algorithm",
        "latency wah1 0",
        "latency wah1 fast",
        "bench wah1 7=1",
        "bench wah1 0=99999",
        "bench wah1 1",
        "bench wah1 1=nrm:2",
    };
    for (const char* args : cases)
    {
        const Result res = run_tool(args);
        EXPECT_NE(res._status, 0) << args;
        // Exactly one newline means one line of message, and the next check ties it to the tool's
        // own prefix and not to a message from the shell.
        EXPECT_EQ(std::count(res._err.begin(), res._err.end(), '\n'), 1) << args << ": " << res._err;
        EXPECT_EQ(res._err.rfind("fxalgo: ", 0), 0u) << args;
    }
    const Result res = run_tool("render wah1 \"" + missing + "\" \"" + missing + ".out.wav\"");
    EXPECT_NE(res._status, 0);
    EXPECT_NE(res._err.find("cannot read"), std::string::npos) << res._err;
}

// Opening a FIFO for reading waits for a writer: the tool must refuse it without opening it. Should
// it wait anyway, a writer comes after 20 s, so the test fails instead of hanging.
TEST(FxalgoTool, RenderRefusesAFifoAtOnce)
{
    const auto dir = std::filesystem::temp_directory_path() / ("fxalgo_fifo_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string fifo = (dir / "in.wav").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::atomic<bool> done { false };
    std::thread rescuer(
        [&]
        {
            // 400 waits of 50 ms make the 20 s, cut short as soon as the tool has returned.
            for (int i = 0; i < 400 && !done; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            // With O_NONBLOCK, opening a FIFO for writing fails while nobody has it open for
            // reading, so the attempt is repeated. Once it succeeds, a blocked reader wakes up,
            // and closing the descriptor gives it end of file.
            for (int fd = -1; !done && fd < 0; std::this_thread::sleep_for(std::chrono::milliseconds(50)))
                if ((fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK)) >= 0)
                    ::close(fd);
        });
    const auto start = std::chrono::steady_clock::now();
    const Result res = run_tool("render wah1 \"" + fifo + "\" \"" + (dir / "out.wav").string() + "\"");
    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Has to come before join(): with no reader on the FIFO the open keeps failing, and this flag
    // is then the only way out of the thread's second loop.
    done = true;
    rescuer.join();
    EXPECT_LT(seconds, 20.0) << "the tool waited on the FIFO";
    EXPECT_NE(res._status, 0);
    EXPECT_NE(res._err.find("is not a regular file"), std::string::npos) << res._err;
    // The refusal must also come before the output file is created.
    EXPECT_FALSE(std::filesystem::exists(dir / "out.wav"));
    std::filesystem::remove_all(dir);
}

} // namespace
