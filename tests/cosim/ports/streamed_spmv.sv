// The spmv kernel through handshakes, one non-zero at a time: val and cols arrive as input
// streams of the call's non-zeros (stream:n, row_delimiters[N] of them), vec is a memory behind a
// request port that is only read, out leaves as an output stream, row by row; row_delimiters is a
// memory port (read latency 1). For each row it reads its end in row_delimiters, then for each of
// its non-zeros takes val[j] and cols[j], asks for vec[cols[j]] and adds val[j] times the response
// to the row's sum, then offers the sum as out's next element until it is taken. Within the
// kernel's limits row_delimiters[0] is 0, so the non-zeros come in the streams' order.
`default_nettype none

module streamed_spmv #(
    parameter int N = 494,
    /* verilator lint_off UNUSEDPARAM */
    parameter int NNZ = 1666,  // the streams' length: the circuit counts by row_delimiters alone
    /* verilator lint_on UNUSEDPARAM */
    localparam int BOUNDS_ADDR_WIDTH = $clog2(N + 1),
    localparam int ROW_ADDR_WIDTH = $clog2(N)
) (
    input  wire logic                         i_clk,
    input  wire logic                         i_rst,
    input  wire logic                         i_start,
    output logic                              o_done,

    input  wire logic                         i_val_valid,
    input  wire logic [31:0]                  i_val_data,
    output logic                              o_val_ready,

    input  wire logic                         i_cols_valid,
    /* verilator lint_off UNUSEDSIGNAL */
    input  wire logic [31:0]                  i_cols_data,  // a column below N: its upper bits are zero
    /* verilator lint_on UNUSEDSIGNAL */
    output logic                              o_cols_ready,

    output logic                              o_row_delimiters_read_en,
    output logic      [BOUNDS_ADDR_WIDTH-1:0] o_row_delimiters_read_addr,
    input  wire logic [31:0]                  i_row_delimiters_read_data,
    output logic                              o_row_delimiters_write_en,
    output logic      [BOUNDS_ADDR_WIDTH-1:0] o_row_delimiters_write_addr,
    output logic      [31:0]                  o_row_delimiters_write_data,

    output logic                              o_vec_req_valid,
    output logic      [ROW_ADDR_WIDTH-1:0]    o_vec_req_addr,
    input  wire logic                         i_vec_req_ready,
    input  wire logic                         i_vec_resp_valid,
    input  wire logic [31:0]                  i_vec_resp_data,

    output logic                              o_out_valid,
    output logic      [31:0]                  o_out_data,
    input  wire logic                         i_out_ready
);
    typedef enum logic [2:0] {IDLE, BOUND, BOUND_WAIT, TAKE, GATHER, WAIT, EMIT, FINISH} state_t;
    state_t state;
    logic [31:0] row;
    logic [31:0] next;  // the next non-zero
    logic [31:0] last;  // the row's end
    logic [31:0] sum;
    logic [31:0] value;
    logic [ROW_ADDR_WIDTH-1:0] column;
    logic have_val, have_cols;

    wire take_val = i_val_valid && o_val_ready;
    wire take_cols = i_cols_valid && o_cols_ready;
    assign o_val_ready = state == TAKE && !have_val;
    assign o_cols_ready = state == TAKE && !have_cols;

    assign o_row_delimiters_read_en = state == BOUND;
    assign o_row_delimiters_read_addr = BOUNDS_ADDR_WIDTH'(row + 32'd1);
    assign o_row_delimiters_write_en = 1'b0;
    assign o_row_delimiters_write_addr = '0;
    assign o_row_delimiters_write_data = '0;

    assign o_vec_req_valid = state == GATHER;
    assign o_vec_req_addr = column;

    assign o_out_valid = state == EMIT;
    assign o_out_data = sum;

    always_ff @(posedge i_clk) begin
        o_done <= 1'b0;
        if (i_rst) begin
            state <= IDLE;
        end else begin
            case (state)
                IDLE:
                    if (i_start) begin
                        row <= 32'd0;
                        next <= 32'd0;
                        state <= BOUND;
                    end
                BOUND: state <= BOUND_WAIT;
                BOUND_WAIT: begin
                    last <= i_row_delimiters_read_data;
                    sum <= 32'd0;
                    have_val <= 1'b0;
                    have_cols <= 1'b0;
                    state <= next == i_row_delimiters_read_data ? EMIT : TAKE;
                end
                TAKE: begin
                    if (take_val) begin
                        value <= i_val_data;
                        have_val <= 1'b1;
                    end
                    if (take_cols) begin
                        column <= i_cols_data[ROW_ADDR_WIDTH-1:0];
                        have_cols <= 1'b1;
                    end
                    if ((have_val || take_val) && (have_cols || take_cols)) state <= GATHER;
                end
                GATHER:
                    if (i_vec_req_ready) state <= WAIT;
                WAIT:
                    if (i_vec_resp_valid) begin
                        sum <= sum + value * i_vec_resp_data;
                        next <= next + 32'd1;
                        have_val <= 1'b0;
                        have_cols <= 1'b0;
                        state <= next + 32'd1 == last ? EMIT : TAKE;
                    end
                EMIT:
                    if (i_out_ready) begin
                        row <= row + 32'd1;
                        state <= row + 32'd1 == N ? FINISH : BOUND;
                    end
                FINISH: begin
                    o_done <= 1'b1;
                    state <= IDLE;
                end
                default: state <= IDLE;
            endcase
        end
    end
endmodule

`default_nettype wire
