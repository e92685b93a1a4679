// Kapsel - ending with the session: SIGTERM, SIGHUP and SIGINT reach the
// event loop through a pipe, so that the program ends as its Exit command
// does instead of dying where it stands.
#pragma once

#include <QObject>
#include <functional>
#include <memory>

class QSocketNotifier;

class CTerminationSignals : public QObject {
    Q_OBJECT
public:
    // Installs the handlers; onSignal runs on the event loop with the
    // signal's number. One object per process.
    explicit CTerminationSignals(std::function<void(int)> onSignal, QObject* parent = nullptr);
    ~CTerminationSignals() override;
    CTerminationSignals(const CTerminationSignals&) = delete;
    CTerminationSignals& operator=(const CTerminationSignals&) = delete;

private:
    void Drain();

    std::function<void(int)> m_onSignal;
    std::unique_ptr<QSocketNotifier> m_notifier;
};
