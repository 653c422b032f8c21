// The histogram kernel as a plain state machine, one sample at a time: read the sample, wait for
// the memory, read its bin, wait, write the bin back. With a read latency of 2 that is 5 cycles
// per sample. Its ports are named as a high-level synthesis tool names them (ap_start, a single
// port per array with address0/ce0/q0); histogram_fsm.sv adapts them to the kernel interface.
`default_nettype none

module histogram_fsm_core #(
    parameter int SAMPLE_COUNT = 1000,
    parameter int READ_LATENCY = 2,
    localparam int ADDR_WIDTH = $clog2(SAMPLE_COUNT)
) (
    input  wire logic                  ap_clk,
    input  wire logic                  ap_rst,
    input  wire logic                  ap_start,
    output logic                       ap_done,
    input  wire logic signed [31:0]    n,
    output logic signed [31:0]         ap_return,

    output logic      [ADDR_WIDTH-1:0] feature_address0,
    output logic                       feature_ce0,
    // Within the kernel's limits a feature value is below SAMPLE_COUNT: its upper bits are zero.
    /* verilator lint_off UNUSEDSIGNAL */
    input  wire logic [31:0]           feature_q0,
    /* verilator lint_on UNUSEDSIGNAL */
    output logic      [ADDR_WIDTH-1:0] weight_address0,
    output logic                       weight_ce0,
    input  wire logic [31:0]           weight_q0,

    output logic      [ADDR_WIDTH-1:0] hist_address0,  // one address for the read and the write
    output logic                       hist_ce0,
    output logic                       hist_we0,
    output logic      [31:0]           hist_d0,
    input  wire logic [31:0]           hist_q0
);
    typedef enum logic [2:0] {IDLE, READ_SAMPLE, WAIT_SAMPLE, READ_BIN, WAIT_BIN, WRITE_BIN, FINISH} state_t;

    state_t                state;
    logic signed [31:0]    count;   // n of the call
    logic signed [31:0]    index;   // the sample being processed
    logic [ADDR_WIDTH-1:0] bin;
    logic [31:0]           weight;
    logic [3:0]            wait_left;

    assign feature_ce0 = state == READ_SAMPLE;
    assign feature_address0 = index[ADDR_WIDTH-1:0];
    assign weight_ce0 = feature_ce0;
    assign weight_address0 = feature_address0;

    // READ_BIN takes the bin straight from the feature memory's output; WRITE_BIN from the register.
    assign hist_ce0 = state == READ_BIN || state == WRITE_BIN;
    assign hist_we0 = state == WRITE_BIN;
    assign hist_address0 = state == READ_BIN ? feature_q0[ADDR_WIDTH-1:0] : bin;
    assign hist_d0 = hist_q0 + weight;

    assign ap_done = state == FINISH;

    always_ff @(posedge ap_clk) begin
        if (ap_rst) begin
            state <= IDLE;
        end else begin
            case (state)
                IDLE: if (ap_start) begin
                    count <= n;
                    index <= 32'sd0;
                    ap_return <= -32'sd1;
                    state <= n > 0 ? READ_SAMPLE : FINISH;
                end
                READ_SAMPLE: begin
                    wait_left <= 4'(READ_LATENCY - 2);
                    state <= READ_LATENCY == 1 ? READ_BIN : WAIT_SAMPLE;
                end
                WAIT_SAMPLE: begin
                    wait_left <= wait_left - 4'd1;
                    if (wait_left == 4'd0) state <= READ_BIN;
                end
                READ_BIN: begin
                    bin <= feature_q0[ADDR_WIDTH-1:0];
                    weight <= weight_q0;
                    wait_left <= 4'(READ_LATENCY - 2);
                    state <= READ_LATENCY == 1 ? WRITE_BIN : WAIT_BIN;
                end
                WAIT_BIN: begin
                    wait_left <= wait_left - 4'd1;
                    if (wait_left == 4'd0) state <= WRITE_BIN;
                end
                WRITE_BIN: begin
                    ap_return <= 32'(bin);
                    index <= index + 32'sd1;
                    state <= index + 32'sd1 < count ? READ_SAMPLE : FINISH;
                end
                default: state <= IDLE;  // FINISH
            endcase
        end
    end
endmodule

`default_nettype wire
