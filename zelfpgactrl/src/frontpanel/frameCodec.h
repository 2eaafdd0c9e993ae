#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

// Frames of the front-panel link, both directions (little-endian fields):
//
//   02 00 | L (2) | L XOR 0xFFFF (2) | CRC-8 of the payload | 00 | L payload bytes
//
// One instance per direction. As a decoder it reassembles frames from the
// chunks the serial port delivers; as an encoder it builds one frame. The
// payload's CRC is checked by the caller (crcMatches), which answers a
// damaged request as an empty one.
class frameCodec {
public:
    static constexpr int headerSize = 8;
    // A received frame may declare up to 4096 payload bytes; a sent frame
    // carries at most 4087, so that it stays within 4095 bytes.
    static constexpr int maxReceivedLength = 4096;
    static constexpr int maxSentLength = 4087;
    // Unconsumed bytes kept while no header is found.
    static constexpr std::size_t maxBuffered = 4095;

    // Appends n received bytes; true when a complete frame's payload is now
    // in payload(). At most one frame completes per call: bytes of a further
    // frame stay buffered, and a call with n = 0 examines them.
    bool decode(const char* data, int n);

    // Drops every buffered byte of a frame not yet complete (the sender went
    // away in the middle of it): the next bytes start a new search.
    void discardPartial();

    // 0 with the whole frame in payload(); −1 (and nothing changed) when p
    // is longer than maxSentLength.
    int encode(std::string_view p);

    // Decoder: the last complete payload. Encoder: the encoded frame.
    const std::string& payload() const { return content; }
    void clearPayload() { content.clear(); }

    // The decoded payload's CRC-8 equals the one its header carried.
    bool crcMatches() const;

private:
    bool findHeader();
    void takePayload();

    std::deque<char> buffer;
    std::string content;
    // Just past the recognised header, from the front of buffer; −1 while
    // searching for a header.
    int headerEnd = -1;
    uint16_t length = 0;
    int remaining = 0;
    uint8_t rxCrc = 0;
    // Where the header search goes on: positions before it were rejected
    // with all their header bytes present, so garbage is examined once.
    std::size_t searchFrom = 0;
};
