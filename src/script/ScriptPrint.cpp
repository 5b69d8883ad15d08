#include "script/ScriptPrint.hpp"

#include <orlo/ScriptClass.hpp>

#include <cstdio>
#include <iostream>
#include <stdexcept>

namespace Orlo
{
namespace Script
{
namespace
{
template <class T>
void printLine(const T& value)
{
    std::cout << value << std::endl;
}
} // namespace

void printCompilerMessage(const char* section, int row, int column, const char* type, const char* text)
{
    std::printf("%s (%d, %d) : %s : %s\n", section ? section : "", row, column, type, text ? text : "");
}

void print(const std::string& text) { printLine(text); }
void print(float value) { printLine(value); }
void print(double value) { printLine(value); }
void print(signed char value) { printLine(value); }
void print(unsigned char value) { printLine(value); }
void print(short value) { printLine(value); }
void print(unsigned short value) { printLine(value); }
void print(int value) { printLine(value); }
void print(unsigned int value) { printLine(value); }

void (assert)(bool condition, const std::string& message)
{
    if (condition)
        return;
    const std::string text = "Assertion failed: " + message;
    printLine(text);
    // Thrown after the line has been flushed, so the text is on the output whatever becomes of the
    // exception.
    throw std::runtime_error(text);
}

void registerPrintFunctions(ScriptEngine& engine)
{
    // The cast picks one overload; the bare address of print would name all nine.
    engine.registerGlobalFunction(static_cast<void (*)(const std::string&)>(&print), "print");
    engine.registerGlobalFunction(static_cast<void (*)(float)>(&print), "print");
    engine.registerGlobalFunction(static_cast<void (*)(double)>(&print), "print");
    engine.registerGlobalFunction(static_cast<void (*)(signed char)>(&print), "print");
    engine.registerGlobalFunction(static_cast<void (*)(unsigned char)>(&print), "print");
    engine.registerGlobalFunction(static_cast<void (*)(short)>(&print), "print");
    engine.registerGlobalFunction(static_cast<void (*)(unsigned short)>(&print), "print");
    engine.registerGlobalFunction(static_cast<void (*)(int)>(&print), "print");
    engine.registerGlobalFunction(static_cast<void (*)(unsigned int)>(&print), "print");
}
} // namespace Script
} // namespace Orlo
