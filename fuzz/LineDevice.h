#pragma once
// A byte device for the instance guard's line protocol without a socket:
// reads come from a fixed input, writes are collected apart from it.

#include <QByteArray>
#include <QIODevice>

#include <algorithm>

namespace fuzzsupport {

class LineDevice : public QIODevice {
public:
  explicit LineDevice(QByteArray input = QByteArray()) : m_input(std::move(input)) {
    open(QIODevice::ReadWrite | QIODevice::Unbuffered);
  }
  bool isSequential() const override { return true; }
  qint64 bytesAvailable() const override { return m_input.size() - m_position + QIODevice::bytesAvailable(); }
  bool canReadLine() const override {
    return m_input.indexOf('\n', static_cast<int>(m_position)) >= 0 || QIODevice::canReadLine();
  }
  const QByteArray& written() const { return m_output; }

protected:
  qint64 readData(char* data, qint64 maxSize) override {
    const qint64 count = std::min<qint64>(maxSize, m_input.size() - m_position);
    std::copy_n(m_input.constData() + m_position, count, data);
    m_position += count;
    return count;
  }
  qint64 writeData(const char* data, qint64 size) override {
    m_output.append(data, static_cast<int>(size));
    return size;
  }

private:
  QByteArray m_input;
  qint64 m_position = 0;
  QByteArray m_output;
};

} // namespace fuzzsupport
