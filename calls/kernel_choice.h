#pragma once
// Which kernel a tool works on: named on its command line (--kernel NAME, kernel_help.h), or told
// from the file names of a recording's inputs.

#include <string>

#include "kernels/kernel_support.h"

// The kernel named (name not empty, as add_kernel_option of kernel_help.h checked it), else the one kernel whose
// input files the directory holds (any of them); histogram, the first kernel, when it holds none
// (its own messages then say what is missing). Throws a usage failure naming the kernels when the
// directory holds input files of more than one: a tool never guesses between them.
const kernel_support& kernel_of_inputs(const std::string& name, const std::string& directory);
