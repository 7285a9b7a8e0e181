#pragma once
// The text form of a network proxy that the dataset start writes into the
// log: "{", then one tab-indented line each for host, port, type, user and
// password, then "}" without a final line feed. The password is written as
// "***" (an empty one stays empty): a log is no place for it.

#include <string>

class QNetworkProxy;

std::string proxyText(const QNetworkProxy& proxy);
