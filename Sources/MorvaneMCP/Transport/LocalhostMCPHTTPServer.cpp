#include "MorvaneMCP/Transport/LocalhostMCPHTTPServer.h"

#include "MorvaneCore/Platform/detail/LoopbackSocket.h"
#include "MorvaneMCP/Transport/detail/HTTPRequestParser.h"
#include "MorvaneMCP/Transport/detail/HTTPResponseWriter.h"

#include <algorithm>
#include <array>
#include <asio.hpp>
#include <cerrno>
#include <chrono>
#include <future>
#include <thread>
#include <unordered_map>
#include <utility>

namespace morvane {

namespace {

using asio::ip::tcp;

// After the answer the write side is shut at once, so the client sees the whole response. A
// request read to its exact end is closed right away; otherwise the client may still be sending
// (an answer given before the whole request arrived, or bytes beyond its framing), and closing
// with unread bytes would reset the connection and could destroy the answer: such a socket is
// drained and closed once the client has closed too, or after this long.
constexpr std::chrono::seconds lingerTimeout{2};
// How long to wait before accepting again when the process has run out of descriptors or memory.
constexpr std::chrono::milliseconds acceptRetryDelay{20};
// Connections accepted per wake-up of the listener, so that a flood cannot starve the others.
constexpr int acceptBatch = 64;

// One accepted connection. Its descriptor joins the event loop only when the server has to wait
// for it: a request that is already there when the connection is accepted is read, answered and
// closed with plain system calls.
class Connection {
public:
    Connection(asio::io_context& io, int fd) noexcept
        : lingerTimer(io), requestTimer(io), acceptedAt(std::chrono::steady_clock::now()), socket_(io),
          fd_(fd) {}
    ~Connection() { close(); } // NOLINT(bugprone-exception-escape): see close()
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // -1 once closed.
    int fd() const noexcept { return fd_; }

    // The socket as the event loop knows it; nullptr when closed or when it cannot be registered.
    tcp::socket* watched() noexcept {
        if (fd_ < 0) {
            return nullptr;
        }
        if (!registered_) {
            asio::error_code error;
            socket_.assign(tcp::v4(), fd_, error);
            if (error) {
                return nullptr;
            }
            registered_ = true;
        }
        return &socket_;
    }

    // Pending waits complete with operation_aborted. A steady timer's cancel() cannot throw: the timer
    // service always clears the error it hands back to the throwing overload, the only one left
    // (ASIO_NO_DEPRECATED removes the one that takes an error_code).
    void close() noexcept { // NOLINT(bugprone-exception-escape)
        asio::error_code ignored;
        lingerTimer.cancel();
        requestTimer.cancel();
        if (registered_) {
            socket_.close(ignored);
        } else if (fd_ >= 0) {
            LoopbackSocket::close(fd_);
        }
        fd_ = -1;
    }

    asio::steady_timer lingerTimer;
    // Armed the first time the server waits for request bytes; ends the wait at acceptedAt plus the
    // request timeout.
    asio::steady_timer requestTimer;
    std::chrono::steady_clock::time_point acceptedAt;
    bool requestTimerArmed = false;
    bool requestComplete = false; // parsed, refused or answered: the timer no longer applies
    std::string buffer;
    std::size_t headScannedUpTo = 0; // no CR LF CR LF starts before this offset
    bool headComplete = false;
    // The request ended exactly at the last byte received, framed so that nothing more may follow.
    bool requestFullyRead = false;
    std::string pendingOutput;
    std::size_t pendingOffset = 0;

private:
    tcp::socket socket_;
    int fd_;
    bool registered_ = false;
};

struct Listener {
    explicit Listener(asio::io_context& io) : acceptor(io), retryTimer(io) {}

    tcp::acceptor acceptor;
    asio::steady_timer retryTimer;
    std::uint16_t clampedPort = 0;
};

std::string errnoMessage(int error) {
    return std::error_code(error, std::system_category()).message();
}

bool isFatalAcceptError(int error) noexcept {
    return error == EBADF || error == EINVAL || error == ENOTSOCK || error == EFAULT;
}

bool isResourceExhaustion(int error) noexcept {
    return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
}

// Whether `request`, parsed from `received`, ends at its last byte and its framing allows nothing
// after it: a body of exactly its Content-Length, or no body without length or chunking (a chunked
// body may be followed by trailers, which are not examined).
bool isFramedExactly(const ParsedHTTPRequest& request, std::string_view received) {
    if (request.header("transfer-encoding") != nullptr) {
        return false;
    }
    const std::size_t headEnd = received.find("\r\n\r\n");
    if (headEnd == std::string_view::npos || received.size() != headEnd + 4 + request.body.size()) {
        return false;
    }
    const std::string* length = request.header("content-length");
    return length == nullptr ? request.body.empty() : *length == std::to_string(request.body.size());
}

} // namespace

// The serial queue: one io_context run by one thread for the server's whole life.
class LocalhostMCPHTTPServer::Queue {
public:
    Queue() : io_(std::make_shared<asio::io_context>(1)), work_(asio::make_work_guard(*io_)) {
        // The thread keeps the context alive until run() has returned, even when the server is
        // destroyed from work running on the queue itself.
        thread_ = std::thread([io = io_] {
            while (true) {
                try {
                    io->run();
                    return;
                } catch (...) {
                    // A handler threw; the failed request is dropped and the queue keeps serving.
                }
            }
        });
    }

    // Stops the loop; pending work is destroyed without running.
    void shutdown() {
        io_->stop();
        if (thread_.get_id() == std::this_thread::get_id()) {
            thread_.detach();
        } else if (thread_.joinable()) {
            thread_.join();
        }
    }

    asio::io_context& context() noexcept { return *io_; }

    template <typename Work> void async(Work&& work) { asio::post(*io_, std::forward<Work>(work)); }

    // Runs `work` on the queue and waits for its result (at once when already on the queue).
    template <typename Work> auto sync(Work&& work) {
        if (io_->get_executor().running_in_this_thread()) {
            return work();
        }
        std::packaged_task<std::invoke_result_t<Work&>()> task(std::forward<Work>(work));
        auto result = task.get_future();
        asio::post(*io_, [&task] { task(); });
        return result.get();
    }

private:
    std::shared_ptr<asio::io_context> io_;
    asio::executor_work_guard<asio::io_context::executor_type> work_;
    std::thread thread_;
};

// Everything the queue owns. Each method runs on the queue; handlers hold the core weakly.
class LocalhostMCPHTTPServer::Core : public std::enable_shared_from_this<Core> {
public:
    Core(asio::io_context& io, MessageHandler handler, std::chrono::milliseconds requestTimeout)
        : io_(io), router_(std::move(handler)), requestTimeout_(requestTimeout) {}

    void startLocked(std::int64_t port);
    void stopLocked(bool reportStopped);

    LocalhostMCPServerState currentState;
    StateChangeCallback onStateChange;

private:
    // Wraps `body` so that it runs only while the core is alive: body(core, arguments...).
    template <typename Body> auto weakly(Body body) {
        return [weak = weak_from_this(), body = std::move(body)](auto&&... arguments) mutable {
            if (const auto core = weak.lock()) {
                body(*core, std::forward<decltype(arguments)>(arguments)...);
            }
        };
    }

    void setState(LocalhostMCPServerState state);
    void listenerReady(const std::shared_ptr<Listener>& listener);
    void listenerFailed(const std::string& message);
    void awaitConnections(const std::shared_ptr<Listener>& listener);
    void acceptConnections(const std::shared_ptr<Listener>& listener);

    void handleNewConnection(const std::shared_ptr<Connection>& connection);
    // Runs next(core) once the connection has bytes (or its end) to read; closes it on failure.
    template <typename Next> void whenReadable(const std::shared_ptr<Connection>& connection, Next next);
    void awaitRequestBytes(const std::shared_ptr<Connection>& connection);
    void receiveHTTPRequest(const std::shared_ptr<Connection>& connection);
    bool headArrived(Connection& connection) const;
    void evaluateHTTPRequestLocked(const std::shared_ptr<Connection>& connection,
                                   const ParsedHTTPRequest& request);
    void sendResponse(const std::shared_ptr<Connection>& connection, int status, std::string_view statusText,
                      const HTTPResponsePayload::Headers& headers, std::string_view body);
    void openSSEStream(const HTTPResponsePayload::Headers& baseHeaders,
                       const std::shared_ptr<Connection>& connection);
    void watchSSEStream(std::uint64_t identity, const std::shared_ptr<Connection>& connection);
    void closeSSEStream(std::uint64_t identity);

    // Writes connection.pendingOutput, then calls done(core, whether everything was written).
    template <typename Done> void write(const std::shared_ptr<Connection>& connection, Done done);
    void finishConnection(const std::shared_ptr<Connection>& connection);
    // Reads and drops what has arrived: nothing, some bytes, or the end (or a failure).
    enum class Discarded { nothing, some, ended };
    Discarded discardReceived(Connection& connection);
    void drain(const std::shared_ptr<Connection>& connection);
    static void close(Connection& connection) noexcept; // NOLINT(bugprone-exception-escape): as Connection's
    // The request has arrived (or been refused): from here on only the answer and the linger apply.
    static void requestDone(Connection& connection) noexcept; // NOLINT(bugprone-exception-escape): as close

    asio::io_context& io_;
    HTTPRequestRouter router_;
    std::chrono::milliseconds requestTimeout_;
    std::shared_ptr<Listener> listener_;
    std::int64_t activePort_ = 0;
    std::unordered_map<std::uint64_t, std::shared_ptr<Connection>> sseConnections_;
    std::uint64_t nextStreamIdentity_ = 0;
    // Reads land here first; only one handler runs at a time, so one buffer serves every connection.
    std::array<char, receiveChunkBytes> scratch_{};
};

void LocalhostMCPHTTPServer::Core::setState(LocalhostMCPServerState state) {
    currentState = std::move(state);
    if (onStateChange) {
        const StateChangeCallback callback = onStateChange; // may replace itself through the queue
        callback(currentState);
    }
}

void LocalhostMCPHTTPServer::Core::startLocked(std::int64_t port) {
    stopLocked(false);
    auto listener = std::make_shared<Listener>(io_);
    listener->clampedPort = static_cast<std::uint16_t>(std::clamp<std::int64_t>(port, 0, 65535));

    int error = 0;
    const int fd = LoopbackSocket::listenOnLoopback(listener->clampedPort);
    if (fd < 0) {
        error = errno;
    } else {
        asio::error_code assignError;
        listener->acceptor.assign(tcp::v4(), fd, assignError);
        if (assignError) {
            LoopbackSocket::close(fd);
            error = assignError.value();
        }
    }
    if (error != 0) {
        setState(LocalhostMCPServerState::failed("Could not listen on 127.0.0.1:" + std::to_string(port) +
                                                 ": " + errnoMessage(error)));
        return;
    }

    listener_ = listener;
    activePort_ = port;
    setState(LocalhostMCPServerState::starting(port));
    asio::post(io_, weakly([listener](Core& core) {
                   if (core.listener_ == listener) {
                       core.listenerReady(listener);
                   }
               }));
}

void LocalhostMCPHTTPServer::Core::listenerReady(const std::shared_ptr<Listener>& listener) {
    asio::error_code error;
    const tcp::endpoint local = listener->acceptor.local_endpoint(error);
    const std::int64_t port = error ? listener->clampedPort : local.port();
    activePort_ = port;
    setState(LocalhostMCPServerState::running(port));
    awaitConnections(listener);
}

void LocalhostMCPHTTPServer::Core::listenerFailed(const std::string& message) {
    listener_.reset();
    setState(LocalhostMCPServerState::failed(message));
}

void LocalhostMCPHTTPServer::Core::awaitConnections(const std::shared_ptr<Listener>& listener) {
    listener->acceptor.async_wait(
        tcp::acceptor::wait_read, weakly([listener](Core& core, const asio::error_code& error) {
            if (core.listener_ != listener || error == asio::error::operation_aborted) {
                return;
            }
            if (error) {
                core.listenerFailed(error.message());
                return;
            }
            core.acceptConnections(listener);
        }));
}

void LocalhostMCPHTTPServer::Core::acceptConnections(const std::shared_ptr<Listener>& listener) {
    for (int accepted = 0; accepted < acceptBatch; ++accepted) {
        const int fd = LoopbackSocket::accept(listener->acceptor.native_handle());
        if (fd < 0) {
            const int error = errno;
            if (error == EAGAIN || error == EWOULDBLOCK) {
                break;
            }
            if (isFatalAcceptError(error)) {
                listenerFailed(errnoMessage(error));
                return;
            }
            if (isResourceExhaustion(error)) {
                listener->retryTimer.expires_after(acceptRetryDelay);
                listener->retryTimer.async_wait(
                    weakly([listener](Core& core, const asio::error_code& timerError) {
                        if (!timerError && core.listener_ == listener) {
                            core.acceptConnections(listener);
                        }
                    }));
                return;
            }
            continue; // the connection went away before it was accepted, or a network error of its own
        }
        handleNewConnection(std::make_shared<Connection>(io_, fd));
    }
    awaitConnections(listener);
}

void LocalhostMCPHTTPServer::Core::stopLocked(bool reportStopped) {
    if (listener_) {
        asio::error_code ignored;
        listener_->retryTimer.cancel();
        listener_->acceptor.close(ignored);
        listener_.reset();
    }
    for (auto& [identity, connection] : sseConnections_) {
        close(*connection);
    }
    sseConnections_.clear();
    router_.forgetSessions();
    if (reportStopped) {
        setState(LocalhostMCPServerState::stopped());
    }
}

void LocalhostMCPHTTPServer::Core::handleNewConnection(const std::shared_ptr<Connection>& connection) {
    // Clients usually send the request together with the handshake: try reading before waiting.
    receiveHTTPRequest(connection);
}

template <typename Next>
void LocalhostMCPHTTPServer::Core::whenReadable(const std::shared_ptr<Connection>& connection, Next next) {
    tcp::socket* socket = connection->watched();
    if (socket == nullptr) {
        close(*connection);
        return;
    }
    socket->async_wait(tcp::socket::wait_read, weakly([connection, next = std::move(next)](
                                                          Core& core, const asio::error_code& error) {
                           if (error) {
                               close(*connection);
                           } else {
                               next(core);
                           }
                       }));
}

void LocalhostMCPHTTPServer::Core::awaitRequestBytes(const std::shared_ptr<Connection>& connection) {
    if (!connection->requestTimerArmed) {
        connection->requestTimerArmed = true;
        connection->requestTimer.expires_at(connection->acceptedAt + requestTimeout_);
        connection->requestTimer.async_wait([connection](const asio::error_code& error) {
            if (!error && !connection->requestComplete) {
                close(*connection); // no answer: the request never arrived whole
            }
        });
    }
    whenReadable(connection, [connection](Core& core) { core.receiveHTTPRequest(connection); });
}

bool LocalhostMCPHTTPServer::Core::headArrived(Connection& connection) const {
    if (connection.headComplete) {
        return true;
    }
    // Only the new bytes (and the three before them) can complete the terminator.
    constexpr std::string_view terminator = "\r\n\r\n";
    const std::size_t from = connection.headScannedUpTo >= 3 ? connection.headScannedUpTo - 3 : 0;
    connection.headComplete =
        std::string_view(connection.buffer).find(terminator, from) != std::string_view::npos;
    connection.headScannedUpTo = connection.buffer.size();
    return connection.headComplete;
}

void LocalhostMCPHTTPServer::Core::receiveHTTPRequest(const std::shared_ptr<Connection>& connection) {
    const long received = LoopbackSocket::receive(connection->fd(), scratch_.data(), scratch_.size());
    if (received < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
            awaitRequestBytes(connection);
        } else {
            close(*connection);
        }
        return;
    }
    const bool peerFinished = received == 0;
    connection->buffer.append(scratch_.data(), static_cast<std::size_t>(received));

    if (connection->buffer.size() > maxRequestBytes) {
        requestDone(*connection);
        sendResponse(connection, 413, "Payload Too Large", {{"Content-Type", "application/json"}},
                     HTTPResponseWriter::errorBody("Payload too large"));
        return;
    }
    HTTPParseResult result = headArrived(*connection)
                                 ? HTTPRequestParser::parseHTTPRequest(connection->buffer)
                                 : HTTPParseResult::incomplete();
    if (const std::string* message = result.invalidMessage()) {
        requestDone(*connection);
        sendResponse(connection, 400, "Bad Request", {{"Content-Type", "application/json"}},
                     HTTPResponseWriter::errorBody(*message));
    } else if (const ParsedHTTPRequest* request = result.request()) {
        requestDone(*connection);
        connection->requestFullyRead = isFramedExactly(*request, connection->buffer);
        connection->buffer = std::string(); // the parsed request holds what is still needed
        evaluateHTTPRequestLocked(connection, *request);
    } else if (peerFinished) {
        close(*connection);
    } else {
        awaitRequestBytes(connection);
    }
}

void LocalhostMCPHTTPServer::Core::evaluateHTTPRequestLocked(const std::shared_ptr<Connection>& connection,
                                                             const ParsedHTTPRequest& request) {
    const HTTPResponsePayload payload = router_.evaluate(request, activePort_);
    if (payload.openSSE) {
        openSSEStream(payload.headers, connection);
    } else {
        sendResponse(connection, payload.status, payload.statusText, payload.headers, payload.body);
    }
}

void LocalhostMCPHTTPServer::Core::sendResponse(const std::shared_ptr<Connection>& connection, int status,
                                                std::string_view statusText,
                                                const HTTPResponsePayload::Headers& headers,
                                                std::string_view body) {
    connection->pendingOutput = HTTPResponseWriter::serializedResponse(status, statusText, headers, body);
    connection->pendingOffset = 0;
    // Successful or not, the connection ends once the send is over.
    write(connection, [connection](Core& core, bool) { core.finishConnection(connection); });
}

template <typename Done>
void LocalhostMCPHTTPServer::Core::write(const std::shared_ptr<Connection>& connection, Done done) {
    while (connection->pendingOffset < connection->pendingOutput.size()) {
        const long sent = LoopbackSocket::send(connection->fd(),
                                               connection->pendingOutput.data() + connection->pendingOffset,
                                               connection->pendingOutput.size() - connection->pendingOffset);
        if (sent >= 0) {
            connection->pendingOffset += static_cast<std::size_t>(sent);
            continue;
        }
        if (errno == EINTR) {
            continue;
        }
        tcp::socket* socket = errno == EAGAIN || errno == EWOULDBLOCK ? connection->watched() : nullptr;
        if (socket != nullptr) {
            socket->async_wait(tcp::socket::wait_write,
                               weakly([connection, done = std::move(done)](
                                          Core& core, const asio::error_code& error) mutable {
                                   if (error) {
                                       done(core, false);
                                   } else {
                                       core.write(connection, std::move(done));
                                   }
                               }));
            return;
        }
        done(*this, false);
        return;
    }
    connection->pendingOutput = std::string();
    done(*this, true);
}

void LocalhostMCPHTTPServer::Core::finishConnection(const std::shared_ptr<Connection>& connection) {
    if (connection->requestFullyRead) {
        const Discarded discarded = discardReceived(*connection);
        if (discarded != Discarded::some) {
            close(*connection); // nothing unread is left that could reset the connection
            return;
        }
    }
    if (LoopbackSocket::shutdownSending(connection->fd()) != 0) {
        close(*connection);
        return;
    }
    connection->lingerTimer.expires_after(lingerTimeout);
    connection->lingerTimer.async_wait([connection](const asio::error_code& error) {
        if (!error) {
            close(*connection);
        }
    });
    drain(connection);
}

LocalhostMCPHTTPServer::Core::Discarded
LocalhostMCPHTTPServer::Core::discardReceived(Connection& connection) {
    Discarded discarded = Discarded::nothing;
    while (true) {
        const long received = LoopbackSocket::receive(connection.fd(), scratch_.data(), scratch_.size());
        if (received > 0) {
            discarded = Discarded::some;
        } else if (received < 0 && errno == EINTR) {
            continue;
        } else if (received < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return discarded;
        } else {
            return Discarded::ended;
        }
    }
}

void LocalhostMCPHTTPServer::Core::drain(const std::shared_ptr<Connection>& connection) {
    if (discardReceived(*connection) == Discarded::ended) {
        close(*connection); // the client has closed its side too, or the connection failed
        return;
    }
    whenReadable(connection, [connection](Core& core) { core.drain(connection); });
}

// Neither of these two can throw: a steady timer's cancel() cannot (see Connection::close).
// NOLINTNEXTLINE(bugprone-exception-escape)
void LocalhostMCPHTTPServer::Core::close(Connection& connection) noexcept {
    connection.close();
}

// NOLINTNEXTLINE(bugprone-exception-escape)
void LocalhostMCPHTTPServer::Core::requestDone(Connection& connection) noexcept {
    connection.requestComplete = true;
    connection.requestTimer.cancel();
}

void LocalhostMCPHTTPServer::Core::openSSEStream(const HTTPResponsePayload::Headers& baseHeaders,
                                                 const std::shared_ptr<Connection>& connection) {
    const std::uint64_t identity = nextStreamIdentity_++;
    sseConnections_.emplace(identity, connection);
    watchSSEStream(identity, connection);

    const auto origin = baseHeaders.find("Access-Control-Allow-Origin");
    connection->pendingOutput =
        HTTPResponseWriter::eventStreamHead(origin != baseHeaders.end() ? &origin->second : nullptr);
    connection->pendingOffset = 0;
    write(connection, [identity](Core& core, bool written) {
        if (!written) {
            core.closeSSEStream(identity);
        }
    });
}

void LocalhostMCPHTTPServer::Core::watchSSEStream(std::uint64_t identity,
                                                  const std::shared_ptr<Connection>& connection) {
    // The stream is one-way; anything the client sends is read and dropped, and its end (or a
    // failure) ends the stream.
    tcp::socket* socket = connection->watched();
    if (socket == nullptr) {
        closeSSEStream(identity);
        return;
    }
    socket->async_wait(
        tcp::socket::wait_read, weakly([identity, connection](Core& core, const asio::error_code& error) {
            if (error) {
                core.closeSSEStream(identity);
                return;
            }
            while (true) {
                const long received =
                    LoopbackSocket::receive(connection->fd(), core.scratch_.data(), core.scratch_.size());
                if (received > 0 || (received < 0 && errno == EINTR)) {
                    continue;
                }
                if (received < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                    core.watchSSEStream(identity, connection);
                } else {
                    close(*connection);
                    core.closeSSEStream(identity);
                }
                return;
            }
        }));
}

void LocalhostMCPHTTPServer::Core::closeSSEStream(std::uint64_t identity) {
    const auto found = sseConnections_.find(identity);
    if (found != sseConnections_.end()) {
        close(*found->second);
        sseConnections_.erase(found);
    }
}

// --- The public object ---------------------------------------------------------------------------

LocalhostMCPHTTPServer::LocalhostMCPHTTPServer(MessageHandler handler,
                                               std::chrono::milliseconds requestTimeout)
    : queue_(std::make_shared<Queue>()),
      core_(std::make_shared<Core>(queue_->context(), std::move(handler), requestTimeout)) {}

LocalhostMCPHTTPServer::~LocalhostMCPHTTPServer() {
    queue_->shutdown();
    core_.reset(); // the loop no longer runs: sockets close without racing it
}

void LocalhostMCPHTTPServer::start(std::int64_t port) {
    queue_->async([weak = std::weak_ptr<Core>(core_), port] {
        if (const auto core = weak.lock()) {
            core->startLocked(port);
        }
    });
}

void LocalhostMCPHTTPServer::stop() {
    queue_->async([weak = std::weak_ptr<Core>(core_)] {
        if (const auto core = weak.lock()) {
            core->stopLocked(true);
        }
    });
}

LocalhostMCPServerState LocalhostMCPHTTPServer::state() const {
    return queue_->sync([this] { return core_->currentState; });
}

std::optional<std::string> LocalhostMCPHTTPServer::endpointURLString() const {
    const LocalhostMCPServerState current = state();
    if (!current.isRunning()) {
        return std::nullopt;
    }
    return "http://127.0.0.1:" + std::to_string(current.port()) + "/mcp";
}

LocalhostMCPHTTPServer::StateChangeCallback LocalhostMCPHTTPServer::onStateChange() const {
    return queue_->sync([this] { return core_->onStateChange; });
}

void LocalhostMCPHTTPServer::setOnStateChange(StateChangeCallback callback) {
    queue_->async([weak = std::weak_ptr<Core>(core_), callback = std::move(callback)]() mutable {
        if (const auto core = weak.lock()) {
            core->onStateChange = std::move(callback);
        }
    });
}

HTTPParseResult LocalhostMCPHTTPServer::parseHTTPRequest(std::string_view bytes) {
    return HTTPRequestParser::parseHTTPRequest(bytes);
}

} // namespace morvane
