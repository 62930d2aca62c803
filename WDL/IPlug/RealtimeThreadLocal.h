#pragma once
// A thread-local that a rendering thread reads: kept in the threads' static
// TLS block, which every thread has from its start. A plug-in's module is
// loaded with dlopen, and the default model for its thread-locals gives each
// thread its block on its first access, by an allocation inside
// __tls_get_addr: on a host's worker pool that is the first block a thread
// renders. Only small values belong here, as the room the loader keeps for
// modules loaded later is small.
#define QLM_REALTIME_THREAD_LOCAL thread_local __attribute__((tls_model("initial-exec")))
