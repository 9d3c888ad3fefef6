#pragma once

#include <QByteArray>

#include <functional>

// Cuts a device's byte stream into chunks (spectrum frames, text lines).
// Called with the bytes received and not yet consumed: when a whole chunk is
// there, it stores the chunk and returns true; the chunk and whatever it
// skips in front of it leave `buffer` then, or with the call that returns
// false (an extractor may keep how far it has cut, so that many small chunks
// of one read move the rest of the buffer once, not once per chunk). The
// caller only appends to the buffer between calls. Otherwise `chunk` is
// empty and the result false; everything cut is gone from the buffer, and
// bytes that can never belong to a chunk may have been removed as well,
// which keeps the buffer bounded.
//
// An extractor may keep state between calls: a reader starts every new
// connection with a fresh copy of the one it was built with.
using StreamExtractor = std::function<bool(QByteArray &buffer, QByteArray &chunk)>;
