#ifndef ORLO_ORLO_HPP
#define ORLO_ORLO_HPP

/// \file
/// Includes every public header of the engine library.

#include <orlo/Export.hpp>
#include <orlo/Assert.hpp>

#include <orlo/CPUFeatures.hpp>
#include <orlo/CRC32.hpp>
#include <orlo/Engine.hpp>
#include <orlo/ExceptionHandling.hpp>
#include <orlo/File.hpp>
#include <orlo/FileSystem.hpp>
#include <orlo/KVTree.hpp>
#include <orlo/Logger.hpp>
#include <orlo/Math.hpp>
#include <orlo/Profiling.hpp>
#include <orlo/RefCount.hpp>
#include <orlo/Serializer.hpp>
#include <orlo/Time.hpp>
#include <orlo/Vector.hpp>

#include <orlo/ScriptEngine.hpp>
#include <orlo/ScriptTypeString.hpp>
#include <orlo/ScriptClass.hpp>
#include <orlo/ScriptEnum.hpp>
#include <orlo/ScriptComponents.hpp>
#include <orlo/ScriptEntity.hpp>
#include <orlo/ScriptManager.hpp>
#include <orlo/ScriptObject.hpp>
#include <orlo/ScriptTime.hpp>
#include <orlo/ScriptVector.hpp>

#endif
