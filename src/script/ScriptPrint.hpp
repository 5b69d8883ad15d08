#ifndef ORLO_SCRIPT_SCRIPTPRINT_HPP
#define ORLO_SCRIPT_SCRIPTPRINT_HPP

#include <string>

namespace Orlo
{
class ScriptEngine;

namespace Script
{
// The scripts' console output. Each print writes its value as the standard output stream
// inserts the native type (int8 and uint8 as a character) and ends the line, flushing it.
void print(const std::string& text);
void print(float value);
void print(double value);
void print(signed char value);
void print(unsigned char value);
void print(short value);
void print(unsigned short value);
void print(int value);
void print(unsigned int value);

// A false condition writes "Assertion failed: <message>" as one line, then throws
// std::runtime_error with the same text; inside a script that becomes a script exception.
// The parentheses keep <cassert>'s macro of the same name away.
void (assert)(bool condition, const std::string& message);

// One compiler message on standard output: "section (row, column) : TYPE : text", where TYPE is
// "ERR ", "WARN" or "INFO". Script exceptions that the library reports take the same form.
void printCompilerMessage(const char* section, int row, int column, const char* type, const char* text);

// Registers the nine print overloads under "print", in the order above.
void registerPrintFunctions(ScriptEngine& engine);
} // namespace Script
} // namespace Orlo

#endif
