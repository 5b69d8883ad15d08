#ifndef ORLO_CORE_INITORDER_HPP
#define ORLO_CORE_INITORDER_HPP

/// \file
/// The order in which the library's static objects are built when it is loaded (and, reversed,
/// destroyed when it is unloaded). The objects live in different translation units, so the
/// order is fixed with GCC's init_priority rather than left to the link order:
///
///     static Foo sFoo ORLO_INIT_ORDER(ORLO_INIT_CLOCK);
///
/// Lower numbers are built first; every numbered object is built before any unnumbered one.

#define ORLO_INIT_ORDER(priority) __attribute__((init_priority(priority)))

#define ORLO_INIT_SCRIPT_MEMORY 1000  ///< the script library's memory functions
#define ORLO_INIT_CPU 1010            ///< the CPU feature probe
#define ORLO_INIT_COUNTER 1020        ///< the performance counter's frequency
#define ORLO_INIT_PACKAGES 1030       ///< the engine's empty package table
#define ORLO_INIT_QUATERNION 1040     ///< the quaternion identity
#define ORLO_INIT_PROFILER 1050       ///< the profiler's tables and clock
#define ORLO_INIT_APP_INFO 1060       ///< the default company and application names
#define ORLO_INIT_LOGGERS 1070        ///< Logger::StdOut and Logger::StdErr
#define ORLO_INIT_SCRIPT_CLOCK 1080   ///< the script manager's clock

#endif
