/*
 * Opens a listening TCP acceptor and keeps accepting on it, starting one session per connection.
 * The constructor runs setUp and records in ready whether it succeeded; doAccept does nothing
 * otherwise. Each accept completion either starts a session and accepts again, or, after an error
 * other than cancellation, waits acceptBackoff before retrying. The listener must be owned by a
 * shared_ptr, since pending operations hold it through shared_from_this.
 */
#include "zelwebsock/listener.h"

#include "zelwebsock/fail.h"
#include "zelwebsock/session.h"

#include <boost/asio/strand.hpp>
#include <boost/beast/core/bind_handler.hpp>

#include <chrono>
#include <fcntl.h>
#include <string>

namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace {

// Programs started by ours (nginx, shell commands) must not inherit the
// server's sockets: a web server holding the listening port would keep a
// restarted program from binding it.
void closeOnExec(int fd)
{
    ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC);
}

// Pause after a failed accept, so a repeating error does not turn the accept loop into a busy
// loop.
constexpr std::chrono::milliseconds acceptBackoff{100};

} // namespace

zelListenError::zelListenError(const boost::system::error_code& ec, const char* file, int line)
    : std::runtime_error(ec.message() + " in " + file + " line " + std::to_string(line) + ".\n"), code(ec)
{
}

zelWebSocketListener::zelWebSocketListener(net::io_context& ioc, const tcp::endpoint& endpoint,
                                           zelMessageHandler handler, const zelWebSocketOptions& options)
    : ioc(ioc), acceptor(ioc), backoff(ioc), handler(std::move(handler)), options(options),
      openSessions(std::make_shared<std::atomic<std::size_t>>(0))
{
    ready = setUp(endpoint);
}

bool zelWebSocketListener::setUp(const tcp::endpoint& endpoint)
{
    boost::beast::error_code ec;
    // With raiseListenerErrors set, the first failing step throws zelListenError; otherwise it is
    // logged and the listener stays unready.
    auto failed = [&](const char* what, int line) {
        if (options.raiseListenerErrors)
            throw zelListenError(ec, __FILE__, line);
        zelWebSocketFail(ec, what);
        return false;
    };
    acceptor.open(endpoint.protocol(), ec);
    if (ec)
        return failed("open", __LINE__);
    // Set straight after open, before bind, so the port is never held by a program started later.
    closeOnExec(acceptor.native_handle());
    acceptor.set_option(net::socket_base::reuse_address(true), ec);
    if (ec)
        return failed("set_option", __LINE__);
    acceptor.bind(endpoint, ec);
    if (ec)
        return failed("bind", __LINE__);
    acceptor.listen(net::socket_base::max_listen_connections, ec);
    if (ec)
        return failed("listen", __LINE__);
    return true;
}

unsigned short zelWebSocketListener::port() const
{
    boost::beast::error_code ec;
    // A listener whose setUp failed reports port 0.
    return ready ? acceptor.local_endpoint(ec).port() : 0;
}

void zelWebSocketListener::doAccept()
{
    if (!ready)
        return;
    // Each connection gets its own strand.
    acceptor.async_accept(net::make_strand(ioc),
                          boost::beast::bind_front_handler(&zelWebSocketListener::onAccept, shared_from_this()));
}

void zelWebSocketListener::onAccept(boost::beast::error_code ec, tcp::socket socket)
{
    if (ec) {
        zelWebSocketFail(ec, "accept");
        // A cancelled accept ends the loop; other errors are retried after the backoff, and a
        // cancelled timer skips the retry.
        if (ec == net::error::operation_aborted)
            return;
        backoff.expires_after(acceptBackoff);
        backoff.async_wait([self = shared_from_this()](boost::beast::error_code waitEc) {
            if (!waitEc)
                self->doAccept();
        });
        return;
    }
    closeOnExec(socket.native_handle());
    // Every session shares the one openSessions counter created in the constructor.
    std::make_shared<zelWebSocketSession>(std::move(socket), handler, options, openSessions)->run();
    doAccept();
}
