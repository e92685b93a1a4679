// Kapsel - the capture's trace, off by default:
//   QT_LOGGING_RULES="kapsel.capture.debug=true" kapsel
#pragma once

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcCapture)
