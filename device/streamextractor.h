#pragma once

#include <QByteArray>

#include <functional>

// Cuts a device's byte stream into chunks (spectrum frames, text lines).
// Called with the bytes received and not yet consumed: when a whole chunk is
// there, it removes the chunk and whatever it skips in front of it from
// `buffer`, stores the chunk and returns true. Otherwise `chunk` is empty and
// the result false; bytes that can never belong to a chunk may still have
// been removed, which keeps the buffer bounded.
//
// An extractor may keep state between calls: a reader starts every new
// connection with a fresh copy of the one it was built with.
using StreamExtractor = std::function<bool(QByteArray &buffer, QByteArray &chunk)>;
