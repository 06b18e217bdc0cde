#pragma once
// A UPS served by a NUT server (Kestrin's own or upsd): one LIST VAR per poll, the operator's
// requests as instant commands. Non-blocking in the event loop, like the serial line: a slow
// server is noticed by a timer, never waited for.
#include <QByteArray>
#include <QObject>
#include <QTimer>

#include <deque>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/reading_source.h"
#include "nut_mapping.h"
#include "nut_settings.h"

class QTcpSocket;

namespace kestrin::nutsource {

class NutSource : public QObject, public ReadingSource {
    Q_OBJECT
public:
    // A question unanswered this long counts as a lost server.
    static constexpr int kReplyTimeoutMs = 5000;
    // Reconnection waits this long first, then twice as long each time, up to the longest.
    static constexpr int kFirstRetryMs = 1000;
    static constexpr int kLongestRetryMs = 30000;

    explicit NutSource(NutSettings settings, QObject* parent = nullptr);
    ~NutSource() override;

    std::string Name() const override { return settings_.address.Name(); }
    void Start(SourceEvents& events) override;
    void Poll(const PendingRequests& requests) override;

    bool Connected() const { return ready_; }

private:
    enum class Ask { StartTls, Username, Password, ListCmd, ListVar, InstCmd };
    struct Question {
        Ask ask;
        Command request = Command::StatusQuery;  // for InstCmd
        std::string command;                     // the instant command's name
    };

    void Connect();
    void Watch(QTcpSocket* socket);
    void StartTls();
    void OnConnected();
    void OnEncrypted();
    void AfterTls();
    void ReadLines();
    void OnLine(const std::string& line);
    bool OnListLine(const std::vector<std::string>& words, const char* kind);
    void Send(Ask ask, const std::string& line, Command request = Command::StatusQuery,
             std::string command = {});
    void Answered();
    void Fail(const std::string& reason);
    void Notice(const std::string& message);

    NutSettings settings_;
    SourceEvents* events_ = nullptr;
    QTcpSocket* socket_ = nullptr;
    QTimer retry_;
    QTimer replyTimer_;
    QByteArray buffer_;
    std::deque<Question> questions_;
    bool ready_ = false;
    bool inList_ = false;
    NutVars vars_;
    NutCommandList commands_;
    bool commandsKnown_ = false;
    bool everConnected_ = false;
    int retryMs_ = kFirstRetryMs;
    std::string lastNotice_;
};

}  // namespace kestrin::nutsource
