// spmv through handshakes (the streamed circuit of tests/cosim/ports) with one handshake rule
// broken on purpose, chosen at run time with +fault=K, so that one build shows every rule of the
// request and stream ports. val and cols are streams of all NNZ elements: after the circuit's
// last row, this one takes the elements past the call's non-zeros before it raises done. Each
// fault breaks its rule and changes nothing the call computes, so that with the rule waived
// the call comes out right; most need the harness to stall (ready low) to show:
//   0 none of these
//   1 out's valid dropped for one cycle after a cycle in which it waited (its element taken later)
//   2 the same for vec's request
//   3 out's data changed in a cycle in which it still waits
//   4 vec's request address changed so
//   5 after the last row, a read of vec[0] whose response is still due at done
//   6 the streams' elements past the call's non-zeros left untaken
//   7 after the last row, an element of out past its N
//   8 after the last row, a read of vec[N], outside vec (its response waited for)
//   9 out's valid high only while its ready is
//  10 vec's request valid high only while its ready is
//  11 done high for two cycles, which the circuit's build waives (add_kernel_cosim WAIVE done_once)
`default_nettype none

module misbehaving_handshakes #(
    parameter int N = 494,
    parameter int NNZ = 1666,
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
    input  wire logic [31:0]                  i_cols_data,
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
    int fault;
    initial begin
        if (!$value$plusargs("fault=%d", fault)) fault = 0;
    end

    // After the circuit's done: RUN until it, then the tail of the fault, then done.
    typedef enum logic [2:0] {IDLE, RUN, DRAIN, EXTRA_REQUEST, EXTRA_WAIT, PAST, DONE, DONE_AGAIN} phase_t;
    phase_t phase;

    logic core_done, core_val_ready, core_cols_ready;
    logic core_vec_valid, core_out_valid;
    logic [ROW_ADDR_WIDTH-1:0] core_vec_addr;
    logic [31:0] core_out_data;
    wire running = phase == RUN;

    // What the core sees of each handshake: a transfer only where the outer ports make one.
    wire out_taken = o_out_valid && i_out_ready;
    wire vec_taken = o_vec_req_valid && i_vec_req_ready;

    streamed_spmv #(.N(N), .NNZ(NNZ)) core (
        .i_clk, .i_rst, .i_start, .o_done(core_done),
        .i_val_valid(i_val_valid && running), .i_val_data, .o_val_ready(core_val_ready),
        .i_cols_valid(i_cols_valid && running), .i_cols_data, .o_cols_ready(core_cols_ready),
        .o_row_delimiters_read_en, .o_row_delimiters_read_addr, .i_row_delimiters_read_data,
        .o_row_delimiters_write_en, .o_row_delimiters_write_addr, .o_row_delimiters_write_data,
        .o_vec_req_valid(core_vec_valid), .o_vec_req_addr(core_vec_addr),
        .i_vec_req_ready(running && vec_taken), .i_vec_resp_valid(i_vec_resp_valid && running), .i_vec_resp_data,
        .o_out_valid(core_out_valid), .o_out_data(core_out_data), .i_out_ready(out_taken)
    );

    // Which port waited (valid high, ready low) at the last edge, and whether its element or
    // request has been held back once already.
    logic out_waited, vec_waited, out_dropped, vec_dropped;
    logic [31:0] vals_taken, cols_taken;
    wire drop_out = fault == 1 && out_waited && !out_dropped;
    wire drop_vec = fault == 2 && vec_waited && !vec_dropped;
    wire still_waits_out = fault == 3 && out_waited && !i_out_ready;
    wire still_waits_vec = fault == 4 && vec_waited && !i_vec_req_ready;
    // Where the fault's tail starts, once the circuit is done with the call.
    phase_t tail;
    assign tail = fault == 5 || fault == 8 ? EXTRA_REQUEST : fault == 7 ? PAST : DONE;
    always_ff @(posedge i_clk) begin
        if (i_rst) begin
            phase <= IDLE;
            out_waited <= 1'b0;
            vec_waited <= 1'b0;
            out_dropped <= 1'b0;
            vec_dropped <= 1'b0;
        end else begin
            out_waited <= o_out_valid && !i_out_ready;
            vec_waited <= o_vec_req_valid && !i_vec_req_ready;
            if (out_taken) out_dropped <= 1'b0;
            else if (drop_out) out_dropped <= 1'b1;
            if (vec_taken) vec_dropped <= 1'b0;
            else if (drop_vec) vec_dropped <= 1'b1;
            if (i_val_valid && o_val_ready) vals_taken <= vals_taken + 32'd1;
            if (i_cols_valid && o_cols_ready) cols_taken <= cols_taken + 32'd1;
            case (phase)
                IDLE: if (i_start) begin
                    phase <= RUN;
                    vals_taken <= 32'd0;
                    cols_taken <= 32'd0;
                end
                RUN: if (core_done) phase <= fault == 6 ? tail : DRAIN;
                DRAIN: if (vals_taken == NNZ && cols_taken == NNZ) phase <= tail;
                EXTRA_REQUEST: if (i_vec_req_ready) phase <= fault == 5 ? DONE : EXTRA_WAIT;
                EXTRA_WAIT: if (i_vec_resp_valid) phase <= DONE;
                PAST: if (i_out_ready) phase <= DONE;
                DONE: phase <= fault == 11 ? DONE_AGAIN : IDLE;
                default: phase <= IDLE;
            endcase
        end
    end

    assign o_done = phase == DONE || phase == DONE_AGAIN;
    assign o_val_ready = running ? core_val_ready : phase == DRAIN && vals_taken != NNZ;
    assign o_cols_ready = running ? core_cols_ready : phase == DRAIN && cols_taken != NNZ;
    assign o_vec_req_valid = running ? core_vec_valid && !drop_vec && (fault != 10 || i_vec_req_ready)
                                     : phase == EXTRA_REQUEST;
    assign o_vec_req_addr = phase == EXTRA_REQUEST ? (fault == 8 ? ROW_ADDR_WIDTH'(N) : '0)
                          : core_vec_addr ^ ROW_ADDR_WIDTH'(still_waits_vec);
    assign o_out_valid = running ? core_out_valid && !drop_out && (fault != 9 || i_out_ready) : phase == PAST;
    assign o_out_data = running ? core_out_data ^ 32'(still_waits_out) : '0;
endmodule

`default_nettype wire
