// The spmv kernel as a circuit: a sparse matrix of N rows in compressed-row form times a dense
// vector. For each row i, out[i] is the sum of val[j] * vec[cols[j]] over j from
// row_delimiters[i] to row_delimiters[i + 1] - 1 (32-bit products and sums, wrapping); an empty
// row's out is 0. It implements the kernel interface of the co-simulation harness (README, "The
// kernel interface"), one memory port per array, for any memory read latency of 1 or more.
//
// It relies on the kernel's limits: row_delimiters non-decreasing and at most NNZ, every cols[j]
// of a row below N (its assertions check both). row_delimiters[0] is read, not assumed to be 0.
//
// Pipeline, every stage one token per cycle, nothing after issue ever stalls:
//   bounds      row_delimiters[0..N] are read in order, one per cycle, into a small queue; its
//               entries and the reads under way together stay within BOUNDS_DEPTH.
//   issue       walks the non-zeros in order, one per cycle: val[j] and cols[j] are read, tagged
//               with their row and whether they are the row's first and last. An empty row takes
//               one cycle too: a token that reads nothing (first and last, product 0), so that
//               its out is still written.
//   gather      cols[j] arrives READ_LATENCY cycles later: vec[cols[j]] is read, val[j] waits.
//   multiply    vec[cols[j]] arrives READ_LATENCY cycles later: val[j] * vec[cols[j]] is
//               registered.
//   accumulate  the product is added to the row's sum, the row's first adding it to 0 instead;
//               the row's last writes the sum to out[row].
// A call takes one cycle per non-zero and per empty row, plus 3 * READ_LATENCY + 5, from start
// to done.
//
// FAULT chooses a deliberate bug, for testing the checks:
//   0  none: the circuit as designed
//   1  the sum is cleared only by a row's first non-zero, so an empty row (which has none)
//      writes the sum of the last non-empty row before it in the call instead of 0 (the sum is 0
//      at the start of each call). out is wrong exactly where an empty row follows a non-empty
//      row whose sum is not 0; a matrix without empty rows, or whose empty rows all come first,
//      is right.
`default_nettype none

module spmv_core #(
    parameter int N = 494,
    parameter int NNZ = 1666,
    parameter int READ_LATENCY = 1,
    parameter int FAULT = 0,
    // Addresses of val and cols (NNZ words), of row_delimiters (N + 1) and of vec and out (N).
    localparam int NNZ_ADDR_WIDTH = NNZ > 1 ? $clog2(NNZ) : 1,
    localparam int BOUNDS_ADDR_WIDTH = $clog2(N + 1),
    localparam int ROW_ADDR_WIDTH = N > 1 ? $clog2(N) : 1
) (
    input  wire logic                         i_clk,
    input  wire logic                         i_rst,
    input  wire logic                         i_start,
    output logic                              o_done,

    output logic                              o_val_read_en,
    output logic      [NNZ_ADDR_WIDTH-1:0]    o_val_read_addr,
    input  wire logic [31:0]                  i_val_read_data,
    output logic                              o_val_write_en,
    output logic      [NNZ_ADDR_WIDTH-1:0]    o_val_write_addr,
    output logic      [31:0]                  o_val_write_data,

    output logic                              o_cols_read_en,
    output logic      [NNZ_ADDR_WIDTH-1:0]    o_cols_read_addr,
    input  wire logic [31:0]                  i_cols_read_data,
    output logic                              o_cols_write_en,
    output logic      [NNZ_ADDR_WIDTH-1:0]    o_cols_write_addr,
    output logic      [31:0]                  o_cols_write_data,

    output logic                              o_row_delimiters_read_en,
    output logic      [BOUNDS_ADDR_WIDTH-1:0] o_row_delimiters_read_addr,
    input  wire logic [31:0]                  i_row_delimiters_read_data,
    output logic                              o_row_delimiters_write_en,
    output logic      [BOUNDS_ADDR_WIDTH-1:0] o_row_delimiters_write_addr,
    output logic      [31:0]                  o_row_delimiters_write_data,

    output logic                              o_vec_read_en,
    output logic      [ROW_ADDR_WIDTH-1:0]    o_vec_read_addr,
    input  wire logic [31:0]                  i_vec_read_data,
    output logic                              o_vec_write_en,
    output logic      [ROW_ADDR_WIDTH-1:0]    o_vec_write_addr,
    output logic      [31:0]                  o_vec_write_data,

    output logic                              o_out_read_en,
    output logic      [ROW_ADDR_WIDTH-1:0]    o_out_read_addr,
    // out is only written.
    /* verilator lint_off UNUSEDSIGNAL */
    input  wire logic [31:0]                  i_out_read_data,
    /* verilator lint_on UNUSEDSIGNAL */
    output logic                              o_out_write_en,
    output logic      [ROW_ADDR_WIDTH-1:0]    o_out_write_addr,
    output logic      [31:0]                  o_out_write_data
);
    if (N < 1 || NNZ < 1 || READ_LATENCY < 1 || FAULT < 0 || FAULT > 1) begin : bad_parameters
        $error("spmv_core needs N >= 1, NNZ >= 1, READ_LATENCY >= 1 and FAULT 0 or 1");
    end

    localparam int COUNT_WIDTH = $clog2(NNZ + 1);           // a position among the non-zeros, 0..NNZ
    localparam int BOUND_INDEX_WIDTH = $clog2(N + 2);       // a delimiter to read next, 0..N + 1
    // Enough for one delimiter per cycle: one is held READ_LATENCY + 1 cycles from its read to
    // its use at the earliest.
    localparam int BOUNDS_DEPTH = 1 << $clog2(READ_LATENCY + 3);
    localparam int QUEUE_ADDR_WIDTH = $clog2(BOUNDS_DEPTH);

    // A token of the pipeline: a non-zero, or an empty row (nonzero low, first and last high).
    typedef struct packed {
        logic                      nonzero;
        logic                      first;   // the row's first token: its sum starts from 0
        logic                      last;    // the row's last token: it writes out[row]
        logic [ROW_ADDR_WIDTH-1:0] row;
    } token_t;
    // The shift registers hold tokens as plain words, and a token is built by concatenation: yosys
    // (0.23) reads an unpacked array of a struct as bits of one struct, and no assignment pattern.
    localparam int TOKEN_WIDTH = 3 + ROW_ADDR_WIDTH;

    logic busy;

    // Stage bounds: delimiters read in order into the queue.
    logic [BOUND_INDEX_WIDTH-1:0] bound_index;                // the next delimiter to read
    logic [QUEUE_ADDR_WIDTH:0]    bounds_held;                // queued and under way
    logic [READ_LATENCY-1:0]      bound_in_flight;            // entry k: read k + 1 cycles ago
    logic [COUNT_WIDTH-1:0]       queue [BOUNDS_DEPTH];
    logic [QUEUE_ADDR_WIDTH-1:0]  queue_head, queue_tail;
    logic [QUEUE_ADDR_WIDTH:0]    queue_count;
    logic [31:0]                  previous_bound;             // the last delimiter that arrived

    wire read_bound = busy && bound_index <= BOUND_INDEX_WIDTH'(N) &&
                      bounds_held < (QUEUE_ADDR_WIDTH + 1)'(BOUNDS_DEPTH);
    wire bound_arrives = bound_in_flight[READ_LATENCY-1];
    wire [COUNT_WIDTH-1:0] next_bound = queue[queue_head];

    // Stage issue.
    logic                      have_start;  // next_nonzero holds row_delimiters[0]
    logic                      have_end;    // row_end holds row_delimiters[row + 1]
    logic                      issue_over;  // every row is issued
    logic [COUNT_WIDTH-1:0]    next_nonzero;
    logic [COUNT_WIDTH-1:0]    row_end;
    logic [ROW_ADDR_WIDTH-1:0] row;
    logic                      row_first;   // no token of the row is issued yet

    wire issue = busy && have_end && !issue_over;
    wire issue_nonzero = issue && next_nonzero < row_end;
    wire row_closes = issue && {1'b0, next_nonzero} + 1'b1 >= {1'b0, row_end};
    wire take_bound = busy && !issue_over && queue_count != '0 && (!have_end || row_closes);
    wire token_t issue_token = {issue_nonzero, row_first, row_closes, row};

    // Stage gather: entry k of the shift registers is the token issued k + 1 cycles ago.
    logic [READ_LATENCY-1:0] fetch_valid;
    logic [TOKEN_WIDTH-1:0]  fetch_token [READ_LATENCY];
    wire                     gather = fetch_valid[READ_LATENCY-1];
    wire token_t             gather_token = fetch_token[READ_LATENCY-1];

    // Stage multiply: entry k is the token gathered k + 1 cycles ago, with its val.
    logic [READ_LATENCY-1:0] lookup_valid;
    logic [TOKEN_WIDTH-1:0]  lookup_token [READ_LATENCY];
    logic [31:0]             lookup_val [READ_LATENCY];
    wire                     multiply = lookup_valid[READ_LATENCY-1];
    wire token_t             multiply_token = lookup_token[READ_LATENCY-1];

    // Stage accumulate.
    logic        sum_valid;
    token_t      sum_token;
    logic [31:0] product;
    logic [31:0] sum;                       // the row's sum before this token
    logic [ROW_ADDR_WIDTH-1:0] rows_written;

    wire clear = FAULT == 1 ? sum_token.first && sum_token.nonzero : sum_token.first;
    wire [31:0] row_sum = (clear ? 32'd0 : sum) + product;
    wire last_write = o_out_write_en && sum_token.row == ROW_ADDR_WIDTH'(N - 1);

    assign o_row_delimiters_read_en = read_bound;
    assign o_row_delimiters_read_addr = bound_index[BOUNDS_ADDR_WIDTH-1:0];
    assign o_val_read_en = issue_nonzero;
    assign o_val_read_addr = next_nonzero[NNZ_ADDR_WIDTH-1:0];
    assign o_cols_read_en = issue_nonzero;
    assign o_cols_read_addr = next_nonzero[NNZ_ADDR_WIDTH-1:0];
    assign o_vec_read_en = gather && gather_token.nonzero;
    assign o_vec_read_addr = i_cols_read_data[ROW_ADDR_WIDTH-1:0];
    assign o_out_read_en = 1'b0;
    assign o_out_read_addr = '0;
    assign o_out_write_en = sum_valid && sum_token.last;
    assign o_out_write_addr = sum_token.row;
    assign o_out_write_data = row_sum;

    // val, cols, row_delimiters and vec are only read.
    assign o_val_write_en = 1'b0;
    assign o_val_write_addr = '0;
    assign o_val_write_data = '0;
    assign o_cols_write_en = 1'b0;
    assign o_cols_write_addr = '0;
    assign o_cols_write_data = '0;
    assign o_row_delimiters_write_en = 1'b0;
    assign o_row_delimiters_write_addr = '0;
    assign o_row_delimiters_write_data = '0;
    assign o_vec_write_en = 1'b0;
    assign o_vec_write_addr = '0;
    assign o_vec_write_data = '0;

    // Control: a call runs from the start edge until the write of the last row, always the last
    // traffic of the call (rows go through in order); done is high for the one cycle after it.
    always_ff @(posedge i_clk) begin
        o_done <= 1'b0;
        if (i_rst) begin
            busy <= 1'b0;
        end else if (i_start && !busy) begin
            busy <= 1'b1;
        end else if (last_write) begin
            busy <= 1'b0;
            o_done <= 1'b1;
        end
        if (!i_rst) begin
            start_only_when_idle: assert (!i_start || !busy && !o_done);
            done_with_nothing_in_flight: assert (!o_done || issue_over && bound_in_flight == '0 &&
                queue_count == '0 && fetch_valid == '0 && lookup_valid == '0 && !sum_valid);
        end
    end

    always_ff @(posedge i_clk) begin
        if (i_rst) begin
            bound_in_flight <= '0;
        end else begin
            bound_in_flight <= (bound_in_flight << 1) | READ_LATENCY'(read_bound);
        end
        if (i_start && !busy) begin
            bound_index <= '0;
            bounds_held <= '0;
        end else begin
            bound_index <= bound_index + BOUND_INDEX_WIDTH'(read_bound);
            bounds_held <= bounds_held + (QUEUE_ADDR_WIDTH + 1)'(read_bound) -
                           (QUEUE_ADDR_WIDTH + 1)'(take_bound);
        end
    end

    // The queue of delimiters that have arrived and are not taken yet.
    always_ff @(posedge i_clk) begin
        if (i_start && !busy) begin
            queue_head <= '0;
            queue_tail <= '0;
            queue_count <= '0;
            previous_bound <= '0;
        end else begin
            if (bound_arrives) begin
                queue[queue_tail] <= i_row_delimiters_read_data[COUNT_WIDTH-1:0];
                queue_tail <= queue_tail + 1'b1;
                previous_bound <= i_row_delimiters_read_data;
            end
            queue_head <= queue_head + QUEUE_ADDR_WIDTH'(take_bound);
            queue_count <= queue_count + (QUEUE_ADDR_WIDTH + 1)'(bound_arrives) -
                           (QUEUE_ADDR_WIDTH + 1)'(take_bound);
        end
        if (!i_rst && bound_arrives) begin
            delimiters_within_limits: assert (i_row_delimiters_read_data <= 32'(NNZ) &&
                                              i_row_delimiters_read_data >= previous_bound);
            queue_not_overrun: assert (queue_count < (QUEUE_ADDR_WIDTH + 1)'(BOUNDS_DEPTH) || take_bound);
        end
    end

    // Issue: the first delimiter taken is where the non-zeros start, each later one the end of
    // the row being issued. A row's last token takes the next end, so rows follow without a gap
    // while the queue keeps up.
    always_ff @(posedge i_clk) begin
        if (i_start && !busy) begin
            have_start <= 1'b0;
            have_end <= 1'b0;
            issue_over <= 1'b0;
            row <= '0;
        end else begin
            if (issue_nonzero) begin
                next_nonzero <= next_nonzero + 1'b1;
                row_first <= 1'b0;
            end
            if (row_closes) begin
                row <= row + 1'b1;
                have_end <= 1'b0;
                if (row == ROW_ADDR_WIDTH'(N - 1)) issue_over <= 1'b1;
            end
            if (take_bound) begin
                if (!have_start) begin
                    next_nonzero <= next_bound;
                    have_start <= 1'b1;
                end else begin
                    row_end <= next_bound;
                    have_end <= 1'b1;
                    row_first <= 1'b1;
                end
            end
        end
        if (!i_rst) begin
            nonzero_within_val: assert (!issue_nonzero || next_nonzero < COUNT_WIDTH'(NNZ));
        end
    end

    always_ff @(posedge i_clk) begin
        if (i_rst) begin
            fetch_valid <= '0;
        end else begin
            fetch_valid <= (fetch_valid << 1) | READ_LATENCY'(issue);
        end
        for (int k = READ_LATENCY - 1; k > 0; k--) begin
            fetch_token[k] <= fetch_token[k-1];
        end
        fetch_token[0] <= issue_token;
    end

    always_ff @(posedge i_clk) begin
        if (i_rst) begin
            lookup_valid <= '0;
        end else begin
            lookup_valid <= (lookup_valid << 1) | READ_LATENCY'(gather);
        end
        for (int k = READ_LATENCY - 1; k > 0; k--) begin
            lookup_token[k] <= lookup_token[k-1];
            lookup_val[k] <= lookup_val[k-1];
        end
        lookup_token[0] <= gather_token;
        lookup_val[0] <= i_val_read_data;
        if (!i_rst && o_vec_read_en) begin
            column_within_vec: assert (i_cols_read_data < 32'(N));
        end
    end

    // An empty row's token read nothing: the data on the ports is not its own, its product is 0.
    always_ff @(posedge i_clk) begin
        if (i_rst) begin
            sum_valid <= 1'b0;
        end else begin
            sum_valid <= multiply;
        end
        sum_token <= multiply_token;
        product <= multiply_token.nonzero ? lookup_val[READ_LATENCY-1] * i_vec_read_data : 32'd0;
    end

    // The sum starts at 0 with each call (which only FAULT 1 can tell). Rows are written once
    // each, in order.
    always_ff @(posedge i_clk) begin
        if (i_start && !busy) begin
            sum <= 32'd0;
            rows_written <= '0;
        end else if (sum_valid) begin
            sum <= row_sum;
            if (o_out_write_en) rows_written <= rows_written + 1'b1;
        end
        if (!i_rst && o_out_write_en) begin
            rows_written_in_order: assert (sum_token.row == rows_written);
        end
    end
endmodule

`default_nettype wire
