#pragma once
// A helper of the lowest layer that reaches up: src_layering_names_the_file
// expects the check to name this file.
#include "core/failure.hpp"
