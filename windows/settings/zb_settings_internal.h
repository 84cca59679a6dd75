// Pieces of the settings module that its tests reach directly.
#pragma once

#include <atomic>
#include <string>

// Sequence number of the next temporary file of this process.
extern std::atomic<unsigned> gZbTmpSeq;
// Names tried per write when one is taken (a leftover of an earlier process with the same id).
constexpr int kZbTmpAttempts = 8;
// The temporary file name of a write: beside the target, unique to this process and write.
std::wstring tempPathFor(const std::wstring& target, unsigned seq);
// The language decision from the environment, the file and the system, without the cache.
int zbLangResolve();
