// Clang's thread-safety analysis (-Wthread-safety). On other compilers the annotations vanish.
#pragma once

#if defined(__clang__)
// The macros below all expand through this one, so the compiler is tested in a single place.
#define CORVINA_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define CORVINA_THREAD_ANNOTATION(x)
#endif

#define CAPABILITY(x) CORVINA_THREAD_ANNOTATION(capability(x))
#define SCOPED_CAPABILITY CORVINA_THREAD_ANNOTATION(scoped_lockable)
#define GUARDED_BY(x) CORVINA_THREAD_ANNOTATION(guarded_by(x))
// Guards the data a pointer leads to, not the pointer itself.
#define PT_GUARDED_BY(x) CORVINA_THREAD_ANNOTATION(pt_guarded_by(x))
#define REQUIRES(...) CORVINA_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
// The caller must not hold the lock, which catches self-deadlock on a non-recursive one.
#define EXCLUDES(...) CORVINA_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define ACQUIRE(...) CORVINA_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define RELEASE(...) CORVINA_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
// The first argument is the return value that means the lock was obtained.
#define TRY_ACQUIRE(...) CORVINA_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
#define RETURN_CAPABILITY(x) CORVINA_THREAD_ANNOTATION(lock_returned(x))
#define ASSERT_CAPABILITY(x) CORVINA_THREAD_ANNOTATION(assert_capability(x))
#define NO_THREAD_SAFETY_ANALYSIS CORVINA_THREAD_ANNOTATION(no_thread_safety_analysis)
