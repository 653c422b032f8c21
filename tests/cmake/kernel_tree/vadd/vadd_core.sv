// The vadd kernel as a circuit: sum[i] = a[i] + b[i] for each of LENGTH elements (32 bits,
// wrapping), to the kernel interface, for any memory read latency of 1 or more. One element a
// cycle: a[i] and b[i] are read together, and READ_LATENCY cycles later their sum is written. A
// call takes LENGTH + READ_LATENCY + 1 cycles from start to done.
//
// FAULT 1 writes a[i] | b[i] instead of the sum: wrong wherever a[i] and b[i] share a set bit.
`default_nettype none

module vadd_core #(
    parameter int LENGTH = 64,
    parameter int READ_LATENCY = 1,
    parameter int FAULT = 0,
    localparam int ADDR_WIDTH = LENGTH > 1 ? $clog2(LENGTH) : 1
) (
    input  wire logic                  i_clk,
    input  wire logic                  i_rst,
    input  wire logic                  i_start,
    output logic                       o_done,

    output logic                       o_a_read_en,
    output logic      [ADDR_WIDTH-1:0] o_a_read_addr,
    input  wire logic [31:0]           i_a_read_data,
    output logic                       o_a_write_en,
    output logic      [ADDR_WIDTH-1:0] o_a_write_addr,
    output logic      [31:0]           o_a_write_data,

    output logic                       o_b_read_en,
    output logic      [ADDR_WIDTH-1:0] o_b_read_addr,
    input  wire logic [31:0]           i_b_read_data,
    output logic                       o_b_write_en,
    output logic      [ADDR_WIDTH-1:0] o_b_write_addr,
    output logic      [31:0]           o_b_write_data,

    output logic                       o_sum_read_en,
    output logic      [ADDR_WIDTH-1:0] o_sum_read_addr,
    // sum is only written.
    /* verilator lint_off UNUSEDSIGNAL */
    input  wire logic [31:0]           i_sum_read_data,
    /* verilator lint_on UNUSEDSIGNAL */
    output logic                       o_sum_write_en,
    output logic      [ADDR_WIDTH-1:0] o_sum_write_addr,
    output logic      [31:0]           o_sum_write_data
);
    logic                  busy;
    logic [ADDR_WIDTH:0]   next_index;                   // the next element to read, 0..LENGTH
    logic [READ_LATENCY-1:0] in_flight;                  // entry k: a read k + 1 cycles ago
    logic [ADDR_WIDTH-1:0] flight_index [READ_LATENCY];  // and its element

    wire issue = busy && next_index < (ADDR_WIDTH + 1)'(LENGTH);
    wire arrives = in_flight[READ_LATENCY-1];

    always_ff @(posedge i_clk) begin
        if (i_rst) begin
            busy <= 1'b0;
            next_index <= '0;
            in_flight <= '0;
        end else begin
            if (i_start) begin
                busy <= 1'b1;
                next_index <= '0;
            end else if (o_done) begin
                busy <= 1'b0;
            end else if (issue) begin
                next_index <= next_index + 1'b1;
            end
            in_flight <= READ_LATENCY'({in_flight, issue});
        end
        flight_index[0] <= next_index[ADDR_WIDTH-1:0];
        for (int k = 1; k < READ_LATENCY; k++) flight_index[k] <= flight_index[k-1];
    end

    assign o_done = busy && !issue && in_flight == '0;

    assign o_a_read_en = issue;
    assign o_a_read_addr = next_index[ADDR_WIDTH-1:0];
    assign o_b_read_en = issue;
    assign o_b_read_addr = next_index[ADDR_WIDTH-1:0];
    assign o_sum_write_en = arrives;
    assign o_sum_write_addr = flight_index[READ_LATENCY-1];
    assign o_sum_write_data = FAULT == 1 ? (i_a_read_data | i_b_read_data) : i_a_read_data + i_b_read_data;

    assign o_a_write_en = 1'b0;
    assign o_a_write_addr = '0;
    assign o_a_write_data = '0;
    assign o_b_write_en = 1'b0;
    assign o_b_write_addr = '0;
    assign o_b_write_data = '0;
    assign o_sum_read_en = 1'b0;
    assign o_sum_read_addr = '0;
endmodule
