// Silences Qt's warnings for the life of the object: the decoders warn on stderr about every damaged
// file, and the sweeps feed them hundreds.
#pragma once

#include <QtGlobal>

namespace pixolune::testing {

class QuietQt {
  public:
    QuietQt()
        : previous_(qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {})) {}
    ~QuietQt() { qInstallMessageHandler(previous_); }
    QuietQt(const QuietQt&) = delete;
    QuietQt& operator=(const QuietQt&) = delete;

  private:
    QtMessageHandler previous_;
};

}  // namespace pixolune::testing
