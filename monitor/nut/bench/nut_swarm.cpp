// A swarm of NUT clients on loopback, for measuring a server side by side with another:
//   nut_swarm poll     PORT CLIENTS SECONDS [INTERVAL_MS]  each asks ups.status every interval
//   nut_swarm pipeline PORT CLIENTS SECONDS [DEPTH]        each keeps DEPTH requests in flight
//   nut_swarm idle     PORT CLIENTS SECONDS                each says VER once, then holds on
//   nut_swarm tls      PORT CLIENTS SECONDS [INTERVAL_MS]  as poll, each inside STARTTLS
// Prints one line of key=value figures. Loopback only, bounded in clients and time.
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <queue>
#include <random>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
// Caps on the CLIENTS and SECONDS arguments.
constexpr int kMostClients = 20000;
constexpr int kMostSeconds = 600;
constexpr const char* kPoll = "GET VAR ups ups.status\n";

enum class Mode { Poll, Pipeline, Idle, Tls };

// Per-connection state. The index in clients is also the epoll data, so events map straight back
// to their client.
struct Client {
  int fd = -1;
  bool connected = false;
  bool dead = false;
  bool awaiting = false;  // a poll went out and its answer has not come
  bool handshaking = false;
  bool startTlsSent = false;
  SSL* ssl = nullptr;
  Clock::time_point sent;
  std::string in;
  std::string out;
  // Answers still owed in pipeline mode; it is set at start, and each answer is topped back up
  // through the refill.
  int inFlight = 0;
};

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: nut_swarm poll|pipeline|idle|tls PORT CLIENTS SECONDS [INTERVAL_MS|DEPTH]\n");
    return 2;
  }
  const std::string modeText = argv[1];
  // Any unknown mode word falls back to poll.
  const Mode mode = modeText == "pipeline" ? Mode::Pipeline
                    : modeText == "idle"   ? Mode::Idle
                    : modeText == "tls"    ? Mode::Tls
                                           : Mode::Poll;
  const int port = std::atoi(argv[2]);
  const int count = std::clamp(std::atoi(argv[3]), 1, kMostClients);
  const double seconds = std::clamp(std::atof(argv[4]), 0.1, double(kMostSeconds));
  // One argument serves as both the interval and the depth. With none given, pipeline depth is 32
  // and the poll interval is 5000 ms.
  const int extra = argc > 5 ? std::atoi(argv[5]) : (mode == Mode::Pipeline ? 32 : 5000);
  const auto interval = std::chrono::milliseconds(std::max(1, extra));
  const int depth = std::max(1, extra);

  // The soft file-descriptor limit is raised to the hard one so that thousands of sockets fit;
  // failures here are ignored.
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);

  SSL_CTX* tls = nullptr;
  if (mode == Mode::Tls) {
    tls = SSL_CTX_new(TLS_client_method());
    SSL_CTX_set_verify(tls, SSL_VERIFY_NONE, nullptr);
    // Buffers of idle TLS connections are released, which keeps memory per held connection low.
    SSL_CTX_set_mode(tls, SSL_MODE_RELEASE_BUFFERS);
  }

  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);

  const int ep = epoll_create1(0);
  std::vector<Client> clients(static_cast<std::size_t>(count));
  // Polls are spread evenly over the interval, as independent machines would be.
  using Due = std::pair<Clock::time_point, int>;
  // A min-heap of (due time, client index), so top() is always the earliest poll.
  std::priority_queue<Due, std::vector<Due>, std::greater<>> due;
  const Clock::time_point start = Clock::now();
  const Clock::time_point end = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  // Connections open over the first second at most, so that the accept queue is not the test.
  const auto ramp = std::chrono::milliseconds(std::min(1000, count / 5 + 1));
  // A fixed seed, so poll phases are the same on every run.
  std::mt19937 random(7);
  long long polls = 0, missed = 0, answers = 0, errors = 0, refused = 0;
  long long missedClosed = 0, missedConnecting = 0, missedUnanswered = 0;
  std::vector<double> latencies;
  latencies.reserve(static_cast<std::size_t>(count) * 16);

  // Safe to call more than once: the dead flag stops a second close. The SSL object is freed
  // before its descriptor is closed.
  const auto fail = [&](Client& c) {
    if (c.dead) return;
    c.dead = true;
    if (c.ssl) SSL_free(c.ssl);
    c.ssl = nullptr;
    if (c.fd >= 0) close(c.fd);
    c.fd = -1;
  };
  // Replaces the descriptor's whole event set with `events`.
  const auto arm = [&](Client& c, int index, uint32_t events) {
    epoll_event ev{};
    ev.events = events;
    ev.data.u32 = static_cast<uint32_t>(index);
    epoll_ctl(ep, EPOLL_CTL_MOD, c.fd, &ev);
  };
  // Sends until the buffer is empty or the socket would block, removing whatever was written.
  // Write readiness is asked for only while bytes remain. MSG_NOSIGNAL turns a write to a closed
  // peer into an error instead of SIGPIPE.
  const auto writeOut = [&](Client& c, int index) {
    while (!c.out.empty()) {
      ssize_t n;
      if (c.ssl) {
        n = SSL_write(c.ssl, c.out.data(), static_cast<int>(c.out.size()));
        if (n <= 0) {
          const int e = SSL_get_error(c.ssl, static_cast<int>(n));
          if (e == SSL_ERROR_WANT_WRITE || e == SSL_ERROR_WANT_READ) break;
          fail(c);
          return;
        }
      } else {
        n = send(c.fd, c.out.data(), c.out.size(), MSG_NOSIGNAL);
        if (n < 0) {
          if (errno == EAGAIN) break;
          fail(c);
          return;
        }
      }
      c.out.erase(0, static_cast<std::size_t>(n));
    }
    arm(c, index, EPOLLIN | (c.out.empty() ? 0u : EPOLLOUT));
  };
  const auto sendPoll = [&](Client& c, int index) {
    c.out += kPoll;
    c.awaiting = true;
    // The clock starts before the write, so latency includes sending.
    c.sent = Clock::now();
    writeOut(c, index);
  };
  // Poll and TLS clients send nothing here; their polls come from the heap.
  const auto ready = [&](Client& c, int index) {
    // Connected (and inside TLS where asked): the conversation starts.
    if (mode == Mode::Pipeline) {
      for (int i = 0; i < depth; ++i) c.out += kPoll;
      c.inFlight = depth;
      writeOut(c, index);
    } else if (mode == Mode::Idle) {
      c.out += "VER\n";
      writeOut(c, index);
    }
  };

  int opened = 0;
  epoll_event events[512];
  for (;;) {
    const Clock::time_point now = Clock::now();
    if (now >= end) break;
    // Open the connections whose turn has come in the ramp.
    const auto shouldHave =
        std::min<long long>(count, 1 + count * std::chrono::duration_cast<std::chrono::microseconds>(now - start).count() /
                                           std::max<long long>(1, std::chrono::duration_cast<std::chrono::microseconds>(ramp).count()));
    while (opened < shouldHave) {
      Client& c = clients[static_cast<std::size_t>(opened)];
      c.fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
      const int on = 1;
      setsockopt(c.fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
      // A non-blocking connect normally returns EINPROGRESS; any other error counts as refused.
      if (c.fd < 0 || (connect(c.fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 && errno != EINPROGRESS)) {
        ++refused;
        fail(c);
      } else {
        epoll_event ev{};
        ev.events = EPOLLOUT | EPOLLIN;
        ev.data.u32 = static_cast<uint32_t>(opened);
        epoll_ctl(ep, EPOLL_CTL_ADD, c.fd, &ev);
        if (mode == Mode::Poll || mode == Mode::Tls) {
          std::uniform_int_distribution<long long> phase(0, std::chrono::duration_cast<std::chrono::microseconds>(interval).count());
          // The first poll falls at a random point in one interval after the ramp, so polls are
          // spread out once the connections are up.
          due.emplace(now + std::chrono::microseconds(phase(random)) + ramp, opened);
        }
      }
      ++opened;
    }
    // Polls that are due.
    while (!due.empty() && due.top().first <= now) {
      const int index = due.top().second;
      due.pop();
      Client& c = clients[static_cast<std::size_t>(index)];
      due.emplace(now + interval, index);
      ++polls;
      // A poll is skipped and counted as missed if the client is closed, still connecting or in
      // its handshake, or still waiting on the last answer.
      if (c.dead || !c.connected || c.handshaking || c.awaiting) {
        ++missed;
        if (c.dead) ++missedClosed;
        else if (!c.connected || c.handshaking) ++missedConnecting;
        else ++missedUnanswered;
        continue;
      }
      sendPoll(c, index);
    }
    int timeout = 5;
    // The wait is at most 5 ms, and shorter when the next poll is due sooner, so polls leave close
    // to their due time.
    if (!due.empty()) timeout = static_cast<int>(std::clamp<double>(Ms(due.top().first - Clock::now()), 0, 5));
    const int n = epoll_wait(ep, events, 512, timeout);
    for (int i = 0; i < n; ++i) {
      const int index = static_cast<int>(events[i].data.u32);
      Client& c = clients[static_cast<std::size_t>(index)];
      if (c.dead) continue;
      if (events[i].events & (EPOLLERR | EPOLLHUP)) {
        fail(c);
        continue;
      }
      // The first write-ready event of a pending connect marks its end; SO_ERROR tells whether it
      // worked. In TLS mode, STARTTLS goes out in the clear and the handshake waits for the reply.
      if (!c.connected && (events[i].events & EPOLLOUT)) {
        int err = 0;
        socklen_t len = sizeof err;
        getsockopt(c.fd, SOL_SOCKET, SO_ERROR, &err, &len);
        if (err != 0) {
          ++refused;
          fail(c);
          continue;
        }
        c.connected = true;
        if (mode == Mode::Tls) {
          c.handshaking = true;
          c.startTlsSent = true;
          c.out += "STARTTLS\n";
          writeOut(c, index);
        } else {
          arm(c, index, EPOLLIN);
          ready(c, index);
        }
        continue;
      }
      // The handshake is resumed on each event, waiting for whichever direction OpenSSL asks for.
      // After it succeeds, only reads are watched.
      if (c.handshaking && c.ssl) {
        const int r = SSL_connect(c.ssl);
        if (r == 1) {
          c.handshaking = false;
          arm(c, index, EPOLLIN);
        } else {
          const int e = SSL_get_error(c.ssl, r);
          if (e == SSL_ERROR_WANT_READ) arm(c, index, EPOLLIN);
          else if (e == SSL_ERROR_WANT_WRITE) arm(c, index, EPOLLOUT);
          else fail(c);
        }
        continue;
      }
      if (events[i].events & EPOLLOUT) writeOut(c, index);
      if (c.dead || !(events[i].events & EPOLLIN)) continue;
      char buffer[16384];
      ssize_t got;
      if (c.ssl) {
        got = SSL_read(c.ssl, buffer, sizeof buffer);
        if (got <= 0) {
          const int e = SSL_get_error(c.ssl, static_cast<int>(got));
          // The TLS layer wants more bytes before it has data to return; the client waits for the
          // next event.
          if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) continue;
          fail(c);
          continue;
        }
      } else {
        got = recv(c.fd, buffer, sizeof buffer, 0);
        if (got < 0 && errno == EAGAIN) continue;
        // Zero bytes means the server closed the connection.
        if (got <= 0) {
          fail(c);
          continue;
        }
      }
      c.in.append(buffer, static_cast<std::size_t>(got));
      std::size_t lineEnd;
      int refill = 0;
      while ((lineEnd = c.in.find('\n')) != std::string::npos) {
        const std::string line = c.in.substr(0, lineEnd);
        c.in.erase(0, lineEnd + 1);
        // The first line after STARTTLS must be exactly "OK STARTTLS". The handshake then starts
        // on the same socket, and the loop stops because further bytes belong to the TLS stream.
        if (c.startTlsSent && c.handshaking && !c.ssl) {
          if (line != "OK STARTTLS") {
            fail(c);
            break;
          }
          c.ssl = SSL_new(tls);
          SSL_set_fd(c.ssl, c.fd);
          const int r = SSL_connect(c.ssl);
          const int e = SSL_get_error(c.ssl, r);
          if (r == 1) {
            c.handshaking = false;
          } else if (e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE) {
            fail(c);
          } else {
            arm(c, index, e == SSL_ERROR_WANT_WRITE ? EPOLLOUT : EPOLLIN);
          }
          break;
        }
        // An answer counts as good if it is the status variable or a reply to VER starting with
        // either accepted banner; any other line counts as an error.
        const bool ok = line.rfind("VAR ups ups.status", 0) == 0 || line.rfind("Network UPS", 0) == 0 ||
                        line.rfind("Kestrin", 0) == 0;
        if (!ok) ++errors;
        ++answers;
        // Each pipeline answer is replaced by a new request, so depth requests stay in flight.
        if (mode == Mode::Pipeline) {
          ++refill;
        } else if (c.awaiting) {
          c.awaiting = false;
          // Latency is recorded only for good answers; a bad answer to a poll counts as missed.
          if (ok)
            latencies.push_back(Ms(Clock::now() - c.sent));
          else
            ++missed;
        }
      }
      if (refill > 0 && !c.dead) {
        for (int k = 0; k < refill; ++k) c.out += kPoll;
        writeOut(c, index);
      }
    }
  }
  const double elapsed = Ms(Clock::now() - start) / 1000.0;
  int held = 0;
  for (Client& c : clients) {
    // A poll still unanswered at the end counts as missed only if it was overdue.
    if (!c.dead && c.connected) ++held;
    // A poll still unanswered at the end counts as missed only if it has waited longer than one
    // interval.
    if (!c.dead && c.awaiting && Ms(Clock::now() - c.sent) > Ms(interval)) ++missed;
  }
  std::sort(latencies.begin(), latencies.end());
  const auto pct = [&](double p) {
    // The value at index floor(p·n), capped at the last one: with 200 samples, p99 is index 198.
    return latencies.empty() ? 0.0 : latencies[std::min(latencies.size() - 1, std::size_t(p * double(latencies.size())))];
  };
  // One line of key=value figures. The missed counts split missed polls by cause at poll time, and
  // the end-of-run overdue polls are counted only in missed.
  std::printf("mode=%s clients=%d held=%d polls=%lld missed=%lld answers=%lld errors=%lld refused=%lld seconds=%.1f "
              "answers_per_s=%.0f p50_ms=%.2f p99_ms=%.2f max_ms=%.2f missed_closed=%lld missed_connecting=%lld "
              "missed_unanswered=%lld\n",
              modeText.c_str(), count, held, polls, missed, answers, errors, refused, elapsed,
              double(answers) / elapsed, pct(0.5), pct(0.99), latencies.empty() ? 0.0 : latencies.back(), missedClosed,
              missedConnecting, missedUnanswered);
  return 0;
}
