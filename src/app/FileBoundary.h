#pragma once

#include <QString>

#include <functional>

// Runs one operation on a file as a user operation ends: a local copy in use, missing or out
// for editing becomes its message with the file's name (18327, 18326, 90002), any other
// failure the handler's message. refresh (when given) is set after any failure: the list
// entry must be fetched again. Answers run's result, false after a failure.
bool FileBoundary(const QString &name, bool *refresh, const std::function<bool()> &run);
