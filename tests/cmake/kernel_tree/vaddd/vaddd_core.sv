// The vaddd kernel as a circuit: z[i] = x[i] + y[i] + bias for each of LENGTH doubles, to the
// kernel interface, for any memory read latency of 1 or more. The addition is the simulator's own
// double-precision arithmetic (real, through $bitstoreal and $realtobits): a model of a
// floating-point adder for simulation, not for synthesis. One element a cycle, as vadd_core.
//
// FAULT 1 writes the sum's bit pattern plus one: one unit in the last place off.
`default_nettype none

module vaddd_core #(
    parameter int LENGTH = 64,
    parameter int READ_LATENCY = 1,
    parameter int FAULT = 0,
    localparam int ADDR_WIDTH = LENGTH > 1 ? $clog2(LENGTH) : 1
) (
    input  wire logic                  i_clk,
    input  wire logic                  i_rst,
    input  wire logic                  i_start,
    input  wire logic signed [15:0]    i_bias,
    output logic                       o_done,

    output logic                       o_x_read_en,
    output logic      [ADDR_WIDTH-1:0] o_x_read_addr,
    input  wire logic [63:0]           i_x_read_data,
    output logic                       o_x_write_en,
    output logic      [ADDR_WIDTH-1:0] o_x_write_addr,
    output logic      [63:0]           o_x_write_data,

    output logic                       o_y_read_en,
    output logic      [ADDR_WIDTH-1:0] o_y_read_addr,
    input  wire logic [63:0]           i_y_read_data,
    output logic                       o_y_write_en,
    output logic      [ADDR_WIDTH-1:0] o_y_write_addr,
    output logic      [63:0]           o_y_write_data,

    output logic                       o_z_read_en,
    output logic      [ADDR_WIDTH-1:0] o_z_read_addr,
    // z is only written.
    /* verilator lint_off UNUSEDSIGNAL */
    input  wire logic [63:0]           i_z_read_data,
    /* verilator lint_on UNUSEDSIGNAL */
    output logic                       o_z_write_en,
    output logic      [ADDR_WIDTH-1:0] o_z_write_addr,
    output logic      [63:0]           o_z_write_data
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

    assign o_x_read_en = issue;
    assign o_x_read_addr = next_index[ADDR_WIDTH-1:0];
    assign o_y_read_en = issue;
    assign o_y_read_addr = next_index[ADDR_WIDTH-1:0];
    assign o_z_write_en = arrives;
    assign o_z_write_addr = flight_index[READ_LATENCY-1];
    logic signed [15:0] bias;  // sampled at the start
    always_ff @(posedge i_clk) if (i_start) bias <= i_bias;
    wire [63:0] sum =
        $realtobits($bitstoreal(i_x_read_data) + $bitstoreal(i_y_read_data) + $itor(bias));
    assign o_z_write_data = FAULT == 1 ? sum + 64'd1 : sum;

    assign o_x_write_en = 1'b0;
    assign o_x_write_addr = '0;
    assign o_x_write_data = '0;
    assign o_y_write_en = 1'b0;
    assign o_y_write_addr = '0;
    assign o_y_write_data = '0;
    assign o_z_read_en = 1'b0;
    assign o_z_read_addr = '0;
endmodule
