#pragma once
// What the tools' helps say of every kernel, made from the kernels' declarations and supports so
// that each line stays within HELP_COLUMNS however many kernels there are and however long their
// names: their files, their stimulus classes and the --kernel option that names one.

#include <CLI/CLI.hpp>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "kernels/kernel_support.h"

// The width that every line of a help keeps within.
inline constexpr std::size_t HELP_COLUMNS = 100;

// text's words (split at spaces) in lines that end by column width when each starts at column
// indent: the first after what precedes it there, the others after indent spaces. A word longer
// than a line takes one of its own; each line ends with '\n'.
std::string wrapped(std::string_view text, std::size_t width, std::size_t indent = 0);

// Which of a kernel's files kernel_files_help lists.
enum class listed_files { all, inputs };

// A paragraph per kernel, in the order given: its name, then its files with the values each
// holds per transaction ("input_n.dat (1)"), inputs first, indented by two.
std::string kernel_files_help(std::span<const kernel_support* const> kernels,
                              listed_files which = listed_files::all);

// Each kernel's stimulus classes under a heading "stimulus classes of NAME:" (the first kernel's
// "stimulus classes of NAME (the default):"), a class a line: its name, then what it exercises
// from column 30 on, wrapped there.
std::string kernel_classes_help(std::span<const kernel_support* const> kernels);

// Adds --kernel NAME to app, bound to name, taking the name of one of kernels and refusing any
// other (with the nearest one suggested); its description names them all, wrapped within
// HELP_COLUMNS beside the option's column, and ends with `told`: what the tool does without it.
CLI::Option* add_kernel_option(CLI::App& app, std::string& name, const std::string& told,
                               std::span<const kernel_support* const> kernels = all_kernels());

// As add_kernel_option, for a required positional argument NAME that names the kernel.
CLI::Option* add_kernel_argument(CLI::App& app, std::string& name,
                                 std::span<const kernel_support* const> kernels = all_kernels());
