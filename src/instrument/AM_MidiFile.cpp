#include "instrument/AM_MidiFile.h"

#include <algorithm>
#include <fstream>
#include <map>

namespace {

// A cursor that never reads past its end: every read reports whether the bytes were there.
class Cursor {
public:
    explicit Cursor(std::span<const uint8_t> data) : data_(data) {}
    size_t left() const { return data_.size() - pos_; }
    bool atEnd() const { return pos_ >= data_.size(); }
    bool byte(uint8_t& b) {
        if (pos_ >= data_.size())
            return false;
        b = data_[pos_++];
        return true;
    }
    bool peek(uint8_t& b) const {
        if (pos_ >= data_.size())
            return false;
        b = data_[pos_];
        return true;
    }
    bool be(uint32_t& v, int bytes) {
        if (left() < static_cast<size_t>(bytes))
            return false;
        v = 0;
        for (int i = 0; i < bytes; ++i)
            v = (v << 8) | data_[pos_++];
        return true;
    }
    // Variable-length quantity: at most four bytes.
    bool vlq(uint32_t& v) {
        v = 0;
        for (int i = 0; i < 4; ++i) {
            uint8_t b = 0;
            if (!byte(b))
                return false;
            v = (v << 7) | (b & 0x7Fu);
            if ((b & 0x80u) == 0)
                return true;
        }
        return false;
    }
    bool skip(size_t n) {
        if (left() < n)
            return false;
        pos_ += n;
        return true;
    }
    std::span<const uint8_t> take(size_t n) {
        const std::span<const uint8_t> s = data_.subspan(pos_, n);
        pos_ += n;
        return s;
    }

private:
    std::span<const uint8_t> data_;
    size_t pos_ = 0;
};

struct TickEvent {
    uint64_t tick;
    int32_t track;
    uint32_t order;
    AM_TimedMidi message;
};

int dataBytes(uint8_t status) {
    const uint8_t kind = status & 0xF0u;
    return kind == 0xC0 || kind == 0xD0 ? 1 : 2;
}

}  // namespace

bool AM_MidiFile::fail(std::string text) {
    error_ = std::move(text);
    return false;
}

bool AM_MidiFile::load(const std::string& path, AM_MidiFileContent& out) {
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return fail("cannot open " + path);
    file.seekg(0, std::ios::end);
    const std::streamoff size = file.tellg();
    if (size < 0 || static_cast<uint64_t>(size) > kMaxFileBytes)
        return fail("file too large or unreadable: " + path);
    file.seekg(0);
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    if (size > 0 && !file.read(reinterpret_cast<char*>(bytes.data()), size))
        return fail("cannot read " + path);
    return parse(bytes, out);
}

bool AM_MidiFile::parse(std::span<const uint8_t> data, AM_MidiFileContent& out) {
    out = {};
    error_.clear();
    Cursor in(data);
    uint32_t id = 0, length = 0, format = 0, tracks = 0, division = 0;
    if (!in.be(id, 4) || id != 0x4D546864u)  // "MThd"
        return fail("not a Standard MIDI File (no MThd header)");
    if (!in.be(length, 4) || length < 6 || length > in.left())
        return fail("damaged header chunk");
    Cursor header(in.take(length));
    header.be(format, 2);
    header.be(tracks, 2);
    header.be(division, 2);
    if (format > 2)
        return fail("unknown MIDI file format " + std::to_string(format));
    if (tracks == 0 || tracks > static_cast<uint32_t>(kMaxTracks))
        return fail("bad track count " + std::to_string(tracks));
    if ((division & 0x8000u) != 0) {
        // SMPTE time: frames per second and ticks per frame.
        const int fps = -static_cast<int8_t>(static_cast<uint8_t>(division >> 8));
        if (fps <= 0 || (division & 0xFFu) == 0)
            return fail("bad SMPTE time division");
    } else if (division == 0) {
        return fail("time division is 0");
    }

    std::vector<TickEvent> events;
    std::map<uint64_t, uint32_t> tempos;  // tick -> microseconds per quarter (format 0/1)
    uint64_t trackOffset = 0;              // format 2: tracks play one after the other
    uint64_t lastTick = 0;
    uint32_t order = 0;
    uint32_t found = 0;
    while (found < tracks && !in.atEnd()) {
        if (!in.be(id, 4) || !in.be(length, 4))
            return fail("damaged chunk header");
        if (length > in.left())
            return fail("chunk runs past the end of the file");
        if (id != 0x4D54726Bu) {  // not "MTrk": skip unknown chunks
            in.skip(length);
            continue;
        }
        Cursor track(in.take(length));
        uint64_t tick = format == 2 ? trackOffset : 0;
        uint8_t running = 0;
        bool ended = false;
        while (!track.atEnd() && !ended) {
            uint32_t delta = 0;
            if (!track.vlq(delta))
                return fail("damaged delta time in track " + std::to_string(found));
            tick += delta;
            uint8_t status = 0;
            if (!track.peek(status))
                return fail("track " + std::to_string(found) + " ends inside an event");
            if ((status & 0x80u) != 0) {
                track.byte(status);
            } else {
                if (running == 0)
                    return fail("data byte without a status in track " + std::to_string(found));
                status = running;
            }
            if (status == 0xFF) {
                uint8_t type = 0;
                uint32_t size = 0;
                if (!track.byte(type) || !track.vlq(size) || size > track.left())
                    return fail("damaged meta event in track " + std::to_string(found));
                std::span<const uint8_t> body = track.take(size);
                if (type == 0x2F) {
                    ended = true;
                } else if (type == 0x51 && size == 3) {
                    const uint32_t us = (uint32_t{body[0]} << 16) | (uint32_t{body[1]} << 8) | body[2];
                    if (us > 0)
                        tempos[tick] = us;
                }
                running = 0;
            } else if (status == 0xF0 || status == 0xF7) {
                uint32_t size = 0;
                if (!track.vlq(size) || !track.skip(size))
                    return fail("damaged system-exclusive event in track " + std::to_string(found));
                running = 0;
            } else if (status >= 0xF1) {
                return fail("unexpected system message in track " + std::to_string(found));
            } else {
                running = status;
                AM_TimedMidi m;
                m.status = status;
                uint8_t d1 = 0, d2 = 0;
                if (!track.byte(d1) || (dataBytes(status) == 2 && !track.byte(d2)))
                    return fail("track " + std::to_string(found) + " ends inside an event");
                m.data1 = d1 & 0x7Fu;
                m.data2 = d2 & 0x7Fu;
                if (events.size() >= kMaxEvents)
                    return fail("too many events");
                events.push_back({tick, static_cast<int32_t>(found), order++, m});
            }
            lastTick = std::max(lastTick, tick);
        }
        trackOffset = tick;
        ++found;
    }
    if (found == 0)
        return fail("no track chunk");

    // Ticks to seconds through the tempo map (500000 us per quarter until the first change).
    std::stable_sort(events.begin(), events.end(), [](const TickEvent& a, const TickEvent& b) {
        return a.tick != b.tick ? a.tick < b.tick : a.order < b.order;
    });
    // Events are visited in time order, so one walk through the tempo map serves them all.
    const bool smpte = (division & 0x8000u) != 0;
    const int fps = smpte ? -static_cast<int8_t>(static_cast<uint8_t>(division >> 8)) : 0;
    const double ticksPerSecond = smpte ? (fps == 29 ? 29.97 : fps) * static_cast<double>(division & 0xFFu) : 0.0;
    auto tempo = tempos.begin();
    double baseSeconds = 0.0;
    uint64_t baseTick = 0;
    uint32_t us = 500000;
    auto seconds = [&](uint64_t t) {
        if (smpte)
            return static_cast<double>(t) / ticksPerSecond;
        while (tempo != tempos.end() && tempo->first < t) {
            baseSeconds += static_cast<double>(tempo->first - baseTick) * us / (1e6 * division);
            baseTick = tempo->first;
            us = tempo->second;
            ++tempo;
        }
        return baseSeconds + static_cast<double>(t - baseTick) * us / (1e6 * division);
    };
    out.events.reserve(events.size());
    for (const TickEvent& e : events) {
        AM_TimedMidi m = e.message;
        m.seconds = seconds(e.tick);
        out.events.push_back(m);
    }
    out.lengthSeconds = seconds(std::max(lastTick, events.empty() ? 0 : events.back().tick));
    out.format = static_cast<int32_t>(format);
    out.tracks = static_cast<int32_t>(found);
    return true;
}
