#pragma once

#include <QByteArray>

#include <nvtt/nvtt.h>

namespace Pixmora {

// Collects what the compressor writes into one growing byte array.
class PXOutputHandler : public nvtt::OutputHandler {
public:
    void beginImage(int size, int width, int height, int depth, int face, int miplevel) override;
    bool writeData(const void* data, int size) override;
    const QByteArray& data() const { return data_; }

private:
    QByteArray data_;
};

} // namespace Pixmora
