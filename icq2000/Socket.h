// Non-blocking TCP connection with FLAP framing on top. Internal to the library.
#pragma once

#include "icq2000/Buffer.h"
#include "icq2000/Wire.h"

#include <cstdint>
#include <string>

namespace ICQ2000 {

class TcpConnection {
public:
    // ReadDrained: bytes were read and the socket held no more than that, so
    // the owner need not ask again until it is readable once more.
    enum ReadResult { ReadOk, ReadDrained, ReadAgain, ReadEof, ReadError };

    TcpConnection(size_t maxFrame, size_t maxOutput);
    ~TcpConnection();
    TcpConnection(const TcpConnection&) = delete;
    TcpConnection& operator=(const TcpConnection&) = delete;

    // Resolves host (one lookup unless numeric) and starts a non-blocking connect.
    // False with a reason in error when that fails at once.
    bool open(const std::string& host, uint16_t port, std::string& error);
    // After the socket reported ready: finish the connect. False on failure;
    // connecting() stays true while the connect is still in progress.
    bool finishConnect(std::string& error);
    void close();

    int fd() const { return m_fd; }
    bool connecting() const { return m_connecting; }
    bool hasOutput() const { return m_outPos < m_out.size(); }

    // Queues a frame and writes what the socket takes. False when the link failed
    // or the output limit was reached.
    bool send(uint8_t channel, std::string_view data, std::string& error);
    bool flush(std::string& error);

    // Reads what is available (up to a bound) into the frame reader.
    ReadResult read(std::string& error);
    wire::FrameReader& frames() { return m_frames; }

    // The sequence number the next frame will carry (for the packet log).
    uint16_t nextSequence() const { return m_seq; }

private:
    int m_fd = -1;
    bool m_connecting = false;
    uint16_t m_seq;
    Bytes m_out;
    size_t m_outPos = 0;
    size_t m_maxOutput;
    wire::FrameReader m_frames;
};

} // namespace ICQ2000
