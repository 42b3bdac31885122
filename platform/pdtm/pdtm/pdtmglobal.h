/* The export macro of libpdtm, for C and C++ alike. */
#ifndef PDTM_PDTMGLOBAL_H
#define PDTM_PDTMGLOBAL_H

/* Marks the functions libpdtm exports; everything else in the library is hidden. */
#if defined(_WIN32)
#if defined(PDTM_BUILD_LIB)
#define PDTM_EXPORT __declspec(dllexport)
#else
#define PDTM_EXPORT __declspec(dllimport)
#endif
#else
#define PDTM_EXPORT __attribute__((visibility("default")))
#endif

#endif
